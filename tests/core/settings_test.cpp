#include "core/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/file_lock.h"
#include "core/platform.h"
#include "core/text.h"
#include "scratch_dir.h"
#include "support/timed_fork.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Failures show the record as the file text it would save.
void PrintTo(const Settings& s, std::ostream* out) { *out << "\n" << wide_to_utf8(settings_text(s)); }

namespace {

const char kDefaultText[] =
    "; Kazvel: Skarnfall launcher settings\n"
    "[launcher]\n"
    "game=\n"
    "lastImage=\n"
    "scale=2\n"
    "players=4\n"
    "muteMusic=0\n"
    "inputLog=1\n"
    "checkUpdates=1\n"
    "skippedUpdate=\n"
    "windowWidth=1060\n"
    "windowHeight=820\n";

TEST(SettingsStore, FileTextToFields) {
  struct Case {
    const char* text;
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  const Case cases[] = {
      {"", [](Settings&) {}},
      {"no equals sign here\n=\n", [](Settings&) {}},
      {"scale=0", [](Settings&) {}},
      {"scale=5", [](Settings&) {}},
      {"scale=abc", [](Settings&) {}},
      {"scale=0x10", [](Settings&) {}},
      {"scale=3xyz", [](Settings& s) { s.scale = 3; }},
      {"scale=3.5", [](Settings& s) { s.scale = 3; }},
      {"scale=+1", [](Settings& s) { s.scale = 1; }},
      {"players=-1", [](Settings&) {}},
      {"players=99999999999", [](Settings&) {}},
      {"players=2", [](Settings& s) { s.players = 2; }},
      {"windowWidth=500", [](Settings& s) { s.window_width = 940; }},
      {"windowHeight=699", [](Settings& s) { s.window_height = 700; }},
      {"windowHeight=5000", [](Settings& s) { s.window_height = 5000; }},
      {"windowWidth=-2147483648", [](Settings& s) { s.window_width = 940; }},
      {"windowWidth=2147483647", [](Settings& s) { s.window_width = 2147483647; }},
      {"windowWidth=2147483648", [](Settings&) {}},
      {"inputLog=TRUE", [](Settings&) {}},
      {"inputLog=yes", [](Settings& s) { s.input_log = false; }},
      {"inputLog=", [](Settings&) {}},
      {"muteMusic=1\ncheckUpdates=0", [](Settings& s) { s.mute_music = true; s.check_updates = false; }},
      {"muteMusic=True", [](Settings& s) { s.mute_music = true; }},
      {"muteMusic=2", [](Settings&) {}},
      {"  game  =  kazvel  ", [](Settings& s) { s.game = u"kazvel"; }},
      {"lastImage=C:\\a=b.iso", [](Settings& s) { s.last_image = u"C:\\a=b.iso"; }},
      {"game=kazvel\ngame=bdr3", [](Settings& s) { s.game = u"bdr3"; }},
      {"game=kazvel\r\nscale=3\r\nskippedUpdate=1.8.0\r\n",
       [](Settings& s) { s.game = u"kazvel"; s.scale = 3; s.skipped_update = u"1.8.0"; }},
      {"mods.kazvel= a, ,b ,", [](Settings& s) { s.mods[u"kazvel"] = {u"a", u"b"}; }},
      {"mods.kazvel=", [](Settings& s) { s.mods[u"kazvel"] = {}; }},
      {"mods.=x\npatch.=y\ncodes.=z", [](Settings&) {}},
      {"patch.kazvel=   ", [](Settings&) {}},
      {"patch.kazvel= fix.xdelta ", [](Settings& s) { s.patch[u"kazvel"] = u"fix.xdelta"; }},
      {"codes.kazvel=A\x1f" "B,C", [](Settings& s) { s.codes[u"kazvel"] = {u"A", u"B,C"}; }},
      {";x=1\n[other]\ngame=bdr4", [](Settings& s) { s.game = u"bdr4"; }},
      {"Scale=3\nMods.kazvel=a\nGAME=x", [](Settings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(parse_settings(utf8_to_wide(c.text)), expected);
  }
  // TRUE reads as true, not merely as the default.
  EXPECT_TRUE(parse_settings(u"inputLog=0\ninputLog=TRUE").input_log);
}

TEST(SettingsStore, SavedTextOfDefaultsAndMaps) {
  EXPECT_EQ(wide_to_utf8(settings_text(Settings{})), kDefaultText);

  Settings s;
  s.mods[u"kazvel2"] = {u"m2"};
  s.mods[u"bdr3"] = {u"x", u"y"};
  s.mods[u"kazvel"] = {};
  s.patch[u"kazvel"] = u"fix.xdelta";
  s.codes[u"kazvel"] = {u"A", u"B", u"C"};
  EXPECT_EQ(wide_to_utf8(settings_text(s)),
            std::string(kDefaultText) +
                "mods.bdr3=x,y\n"
                "mods.kazvel=\n"
                "mods.kazvel2=m2\n"
                "patch.kazvel=fix.xdelta\n"
                "codes.kazvel=A\x1f" "B\x1f" "C\n");
  EXPECT_EQ(parse_settings(settings_text(s)), s);
}

TEST(SettingsStore, LineBreaksInValuesCannotSetOtherKeys) {
  Settings s;
  s.last_image = u"/discs/evil\ngame=bdr4\r\nscale=4.iso";
  s.skipped_update = u"1.0\nplayers=1";
  s.mods[u"kazvel"] = {u"ok", u"bad\ncheckUpdates=0"};
  s.codes[u"kazvel\ngame"] = {u"x"};
  s.patch[u"kazvel=bdr3"] = u"p";  // would read back as patch.kazvel
  const std::u16string text = settings_text(s);
  const Settings back = parse_settings(text);
  EXPECT_EQ(back.game, u"");
  EXPECT_EQ(back.scale, 2);
  EXPECT_EQ(back.players, 4);
  EXPECT_TRUE(back.check_updates);
  EXPECT_EQ(back.last_image, u"/discs/evil game=bdr4  scale=4.iso");
  EXPECT_EQ(back.mods.at(u"kazvel"), (std::vector<std::u16string>{u"ok", u"bad checkUpdates=0"}));
  EXPECT_EQ(back.codes.count(u"kazvel game"), 1u);
  EXPECT_TRUE(back.patch.empty());
  EXPECT_EQ(split(text, u'\n').size(), 14u);  // 12 fixed, mods and codes
}

TEST(SettingsStore, LongListIsWrittenWhole) {
  Settings s;
  for (int i = 0; i < 600; ++i) s.codes[u"kazvel"].push_back(utf8_to_wide("code number " + std::to_string(i)));
  const std::u16string text = settings_text(s);
  ASSERT_GT(text.size(), 8000u);
  EXPECT_EQ(text.back(), u'\n');
  EXPECT_EQ(parse_settings(text), s);
}

// A record read from one file, changed, merged onto what the file became
// meanwhile: only the keys the record changed take its values.
TEST(SettingsStore, MergeWritesOnlyTheKeysTheRecordChanged) {
  const std::string read =
      "scale=2\nplayers=4\nmods.kazvel=a\nmods.bdr3=x\ncodes.kazvel=A\x1f" "B\ncodes.bdr3=C\n";
  struct Case {
    const char* what;
    std::function<void(Settings&)> mine;   // applied to the record read
    std::string now;                       // the file at the save
    std::function<void(Settings&)> expect; // applied to the record of `now`
  };
  const Case cases[] = {
      {"another key changed on each side", [](Settings& s) { s.scale = 3; },
       read + "players=2\nmods.kazvel=a,m\n",
       [](Settings& s) { s.scale = 3; }},
      {"a game's entry added here, another game's there",
       [](Settings& s) { s.patch[u"kazvel"] = "fix.xdelta"; }, read + "mods.kazvel2=z\n",
       [](Settings& s) { s.patch[u"kazvel"] = "fix.xdelta"; }},
      {"an entry removed here, a sibling changed there", [](Settings& s) { s.codes.erase(u"kazvel"); },
       read + "codes.bdr3=D\n", [](Settings& s) { s.codes.erase(u"kazvel"); }},
      {"nothing changed here, an entry removed there", [](Settings&) {},
       "scale=2\nmods.bdr3=x\n", [](Settings&) {}},
      {"the same key changed on both sides: this record's value",
       [](Settings& s) { s.mods[u"kazvel"] = {u"b"}; }, read + "mods.kazvel=c\n",
       [](Settings& s) { s.mods[u"kazvel"] = {u"b"}; }},
      {"a value set back to what the file holds now", [](Settings& s) { s.players = 2; },
       read + "players=2\n", [](Settings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings mine = parse_settings_bytes(read);
    mine.base = settings_base(mine);
    c.mine(mine);
    Settings expected = parse_settings_bytes(c.now);
    c.expect(expected);
    EXPECT_EQ(merge_settings(c.now, mine), expected);
  }
  // A record that never met the file is its own choice, whole.
  Settings fresh;
  fresh.scale = 3;
  EXPECT_EQ(merge_settings("players=1\nmods.kazvel=a\n", fresh), fresh);
}

class SettingsFile : public ::testing::Test {
 protected:
  // Saves with the process's file-size limit at `limit` bytes, so the
  // write stops where a full disk would stop it.
  static bool save_under_size_limit(Settings& settings, rlim_t limit, std::u16string* error = nullptr) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
    const bool ok = save_settings(settings, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    return ok;
  }
  void SetUp() override {
    saved_ = get_env(u"APPDATA");
    ASSERT_FALSE(dir_.path().empty());
    set_env(u"APPDATA", path_text(dir_.path()));
  }
  void TearDown() override { set_env(u"APPDATA", saved_); }
  fs::path file() const { return dir_.path() / "KazvelLauncher" / "settings.ini"; }
  fs::path folder() const { return dir_.path() / "KazvelLauncher"; }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.insert(e.path().filename().string());
    return names;
  }

  test::ScratchDir dir_;
  std::u16string saved_;
};

TEST_F(SettingsFile, SaveCreatesFolderAndLoadReadsItBack) {
  EXPECT_EQ(settings_path(), path_text(file()));
  EXPECT_EQ(load_settings(), Settings{});
  Settings s;
  s.game = u"kazveleu";
  s.last_image = u"/home/ä/disc.iso";
  s.mods[u"kazveleu"] = {u"Mod"};
  ASSERT_TRUE(save_settings(s));
  EXPECT_EQ(test::read_bytes(file()), wide_to_utf8(settings_text(s)));
  EXPECT_EQ(load_settings(), s);
  // No temporary file is left beside it, only the lock file.
  EXPECT_EQ(entries(), (std::set<std::string>{"settings.ini", "settings.ini.lock"}));
}

TEST_F(SettingsFile, BrokenUtf8IsUsedAsDecoded) {
  fs::create_directories(folder());
  test::write_bytes(file(), "game=ka\xffzvel\r\nscale=3\r\n");
  const Settings s = load_settings();
  EXPECT_EQ(s.game, u"ka\uFFFDzvel");
  EXPECT_EQ(s.scale, 3);
}

// lastImage is written and read with the file name's own bytes; the text
// forms show the bytes that are not UTF-8 as U+FFFD.
TEST_F(SettingsFile, LastImageKeepsBytesThatAreNotUtf8) {
  Settings s;
  s.last_image = fs::path("/discs/caf\xe9.iso");
  s.game = u"kazvel";
  ASSERT_TRUE(save_settings(s));
  const std::string bytes = test::read_bytes(file());
  EXPECT_NE(bytes.find("\nlastImage=/discs/caf\xe9.iso\n"), std::string::npos) << bytes;
  EXPECT_EQ(load_settings(), s);
  EXPECT_NE(settings_text(s).find(u"lastImage=/discs/caf\uFFFD.iso\n"), std::u16string::npos);

  // Written by hand: blanks around the value, a line break inside a saved one.
  test::write_bytes(file(), "[launcher]\r\n  lastImage =  /d\xe9p/a\xff" "b.rvz \r\ngame=ka\xffzvel\r\n");
  const Settings read = load_settings();
  EXPECT_EQ(read.last_image, fs::path("/d\xe9p/a\xff" "b.rvz"));
  EXPECT_EQ(read.game, u"ka\uFFFDzvel");
  s.last_image = fs::path("/x\ngame=bdr3\xe9.iso");
  ASSERT_TRUE(save_settings(s));
  EXPECT_EQ(load_settings().last_image, fs::path("/x game=bdr3\xe9.iso"));
  // The game written by hand stays: the save changed lastImage only.
  EXPECT_EQ(load_settings().game, u"ka\uFFFDzvel");
}

// A patch path per game keeps its bytes as lastImage does.
TEST_F(SettingsFile, PatchPathsKeepBytesThatAreNotUtf8) {
  Settings s;
  s.patch[u"kazvel"] = fs::path("/patches/caf\xe9.xdelta");
  s.patch[u"other"] = fs::path("/p/x\ny.xdelta");
  s.codes[u"kazvel"] = {u"a"};
  ASSERT_TRUE(save_settings(s));
  const std::string bytes = test::read_bytes(file());
  EXPECT_NE(bytes.find("\npatch.kazvel=/patches/caf\xe9.xdelta\npatch.other=/p/x y.xdelta\ncodes.kazvel=a\n"),
            std::string::npos)
      << bytes;
  const Settings read = load_settings();
  EXPECT_EQ(read.patch.at(u"kazvel"), fs::path("/patches/caf\xe9.xdelta"));
  EXPECT_EQ(read.patch.at(u"other"), fs::path("/p/x y.xdelta"));
  EXPECT_EQ(read.codes, s.codes);
  EXPECT_EQ(utf8_to_wide(settings_bytes(read)), settings_text(read));
}

// A save that dies while writing (here the file-size limit stops the write)
// must leave the previous file as it was.
TEST_F(SettingsFile, InterruptedSaveLeavesOldFile) {
  Settings old;
  old.game = u"bdr3";
  ASSERT_TRUE(save_settings(old));
  const std::string before = test::read_bytes(file());

  Settings big = old;
  for (int i = 0; i < 200; ++i) big.mods[u"kazvel"].push_back(u"a mod with a long name");
  const bool ok = save_under_size_limit(big, 512);

  EXPECT_FALSE(ok);
  EXPECT_EQ(test::read_bytes(file()), before);
  EXPECT_EQ(load_settings(), old);
  EXPECT_EQ(entries(), (std::set<std::string>{"settings.ini", "settings.ini.lock"}));
}

// Two launchers on one file: each save writes its own changes onto what the
// other wrote, and the saving record takes in the other's keys.
TEST_F(SettingsFile, TwoLaunchersKeepEachOthersChanges) {
  Settings first;
  first.mods[u"kazvel"] = {u"old"};
  first.codes[u"kazvel"] = {u"A"};
  ASSERT_TRUE(save_settings(first));
  Settings a = load_settings();
  Settings b = load_settings();

  a.mods[u"kazvel"] = {u"m"};
  a.codes.erase(u"kazvel");
  ASSERT_TRUE(save_settings(a));
  b.scale = 3;
  ASSERT_TRUE(save_settings(b));
  Settings expected = first;
  expected.mods[u"kazvel"] = {u"m"};
  expected.codes.clear();
  expected.scale = 3;
  EXPECT_EQ(load_settings(), expected);
  EXPECT_EQ(b, expected);
  // Saved again unchanged, b writes nothing of its old view back.
  ASSERT_TRUE(save_settings(b));
  EXPECT_EQ(load_settings(), expected);
}

TEST_F(SettingsFile, HandEditSurvivesASaveOfAnotherKey) {
  Settings launcher = load_settings();
  launcher.game = u"kazvel";
  ASSERT_TRUE(save_settings(launcher));
  std::string text = test::read_bytes(file());
  text.replace(text.find("players=4"), 9, "players=1");
  test::write_bytes(file(), text + "codes.kazvel=Infinite health\n");

  launcher.skipped_update = u"2.0";
  ASSERT_TRUE(save_settings(launcher));
  const Settings read = load_settings();
  EXPECT_EQ(read.players, 1);
  EXPECT_EQ(read.codes.at(u"kazvel"), std::vector<std::u16string>{u"Infinite health"});
  EXPECT_EQ(read.skipped_update, u"2.0");
  EXPECT_EQ(read.game, u"kazvel");
}

// A refresh takes in what others wrote and keeps this record's changes not
// yet saved, without writing; the next save writes them.
TEST_F(SettingsFile, RefreshKeepsUnsavedChanges) {
  Settings b = load_settings();
  EXPECT_FALSE(refresh_settings(b));
  b.window_width = 1500;
  Settings a = load_settings();
  a.mods[u"kazvel"] = {u"m"};
  ASSERT_TRUE(save_settings(a));
  const std::string written = test::read_bytes(file());

  EXPECT_TRUE(refresh_settings(b));
  EXPECT_EQ(b.mods.at(u"kazvel"), std::vector<std::u16string>{u"m"});
  EXPECT_EQ(b.window_width, 1500);
  EXPECT_EQ(test::read_bytes(file()), written);

  // The other launcher switches the mod off; the refreshed record follows.
  a.mods[u"kazvel"].clear();
  ASSERT_TRUE(save_settings(a));
  ASSERT_TRUE(save_settings(b));
  const Settings read = load_settings();
  EXPECT_TRUE(read.mods.at(u"kazvel").empty());
  EXPECT_EQ(read.window_width, 1500);
}

// A refresh that finds the file and the record as they last met skips the
// merge: at every step it answers and leaves the record as a full merge of
// the file's bytes would.
TEST_F(SettingsFile, EveryRefreshEndsAsAFullMergeWould) {
  Settings first;
  first.codes[u"kazvel"] = {u"A", u"B"};
  ASSERT_TRUE(save_settings(first));
  Settings a = load_settings();
  Settings b = load_settings();
  auto hand_edit = [&](const std::string& from, const std::string& to) {
    std::string text = test::read_bytes(file());
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    test::write_bytes(file(), text.replace(at, from.size(), to));
  };
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"just loaded", [] {}},
      {"nothing new", [] {}},
      {"the other launcher saved", [&] {
         a.mods[u"kazvel"] = {u"m"};
         ASSERT_TRUE(save_settings(a));
       }},
      {"nothing new again", [] {}},
      // Narrower than the file may say: the merge reads it back as 940.
      {"a change of this record not yet saved", [&] { b.window_width = 900; }},
      {"still not saved", [] {}},
      {"saved", [&] { ASSERT_TRUE(save_settings(b)); }},
      {"the same values in other bytes", [&] { hand_edit("[launcher]\n", "[launcher]\n; mine\n"); }},
      {"a carriage return in a value", [&] { hand_edit("skippedUpdate=", "skippedUpdate=a\rb"); }},
      {"after it", [] {}},
  };
  for (const auto& [label, step] : steps) {
    SCOPED_TRACE(label);
    step();
    const Settings merged = merge_settings(test::read_bytes(file()), b);
    const bool changed = !(merged == b);
    EXPECT_EQ(refresh_settings(b), changed);
    EXPECT_EQ(b, merged);
  }
}

// The lock beside the file held elsewhere (a hung launcher, a script's
// flock) or not available on this file system: the save still happens.
TEST_F(SettingsFile, SaveGoesOnWhenTheLockIsHeldOrMissing) {
  Settings s = load_settings();
  ASSERT_TRUE(save_settings(s));
  FileLock other;
  ASSERT_EQ(other.try_lock(folder() / "settings.ini.lock"), FileLock::Result::Taken);
  s.scale = 4;
  EXPECT_TRUE(save_settings(s));
  EXPECT_EQ(load_settings().scale, 4);
  other.release();

  const LockRefusal refuse = [](const fs::path&) { return ENOLCK; };
  set_lock_refusal(&refuse);
  s.scale = 1;
  const bool saved = save_settings(s);
  set_lock_refusal(nullptr);
  EXPECT_TRUE(saved);
  EXPECT_EQ(load_settings().scale, 1);
}

// Several launchers saving at once, each its own key again and again: the
// lock makes each save read what the others wrote, so every last value lands.
TEST_F(SettingsFile, SavesOfSeveralProcessesAtOnceAllLand) {
  Settings start;
  ASSERT_TRUE(save_settings(start));
  constexpr int kProcesses = 4;
  constexpr int kSaves = 25;
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(60);  // a hung save ends the child, and so the wait below
      Settings mine = load_settings();
      for (int i = 1; i <= kSaves; ++i) {
        mine.codes[utf8_to_wide("game" + std::to_string(c))] = {utf8_to_wide(std::to_string(i))};
        if (!save_settings(mine)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const Settings read = load_settings();
  for (int c = 0; c < kProcesses; ++c) {
    const auto entry = read.codes.find(utf8_to_wide("game" + std::to_string(c)));
    ASSERT_NE(entry, read.codes.end()) << c;
    EXPECT_EQ(entry->second, std::vector<std::u16string>{utf8_to_wide(std::to_string(kSaves))}) << c;
  }
}

// A file that is there but cannot be read is not taken for an empty one.
TEST_F(SettingsFile, UnreadableFileIsNotOverwritten) {
  fs::create_directories(file());  // reading a folder fails
  Settings s = load_settings();
  s.scale = 3;
  EXPECT_FALSE(save_settings(s));
  EXPECT_EQ(s.scale, 3);
  EXPECT_TRUE(fs::is_directory(file()));
}

// settings.ini kept elsewhere (a dotfiles repository) behind a link: every
// save goes to the link's target, which keeps its mode, and the link stays.
// A link whose target is not there yet gets the target created.
TEST_F(SettingsFile, ASaveWritesThroughALinkAndKeepsTheTargetsMode) {
  const fs::path dotfiles = dir_.path() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(folder());
  const struct {
    const char* what;
    bool target_there;
  } cases[] = {{"a link to the player's file", true}, {"a link whose target is not there yet", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dotfiles / "kazvel.ini";
    fs::remove(target);
    fs::remove(file());
    if (c.target_there) {
      test::write_bytes(target, "[launcher]\ngame=bdr3\nplayers=2\n");
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    fs::create_symlink("../dotfiles/kazvel.ini", file());

    Settings s = load_settings();
    EXPECT_EQ(s.game, c.target_there ? u"bdr3" : u"");
    s.scale = 3;
    ASSERT_TRUE(save_settings(s));
    s.codes[u"kazvel"] = {u"A"};
    ASSERT_TRUE(save_settings(s));

    ASSERT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), fs::path("../dotfiles/kazvel.ini"));
    const Settings read = parse_settings_bytes(test::read_bytes(target));
    EXPECT_EQ(read.scale, 3);
    EXPECT_EQ(read.codes.at(u"kazvel"), std::vector<std::u16string>{u"A"});
    EXPECT_EQ(read.players, c.target_there ? 2 : 4);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (c.target_there) {
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    for (const fs::path& where : {dotfiles, folder()})
      for (const auto& entry : fs::directory_iterator(where))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }

  // A save cut short (the file-size limit stops the write) leaves the
  // target as it was and the link in place.
  const std::string before = test::read_bytes(dotfiles / "kazvel.ini");
  Settings big = load_settings();
  for (int i = 0; i < 200; ++i) big.mods[u"kazvel"].push_back(u"a mod with a long name");
  const bool ok = save_under_size_limit(big, 512);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(test::read_bytes(dotfiles / "kazvel.ini"), before);
}

// A save that fails says why, naming the file; the record keeps its values
// for the next save.
TEST_F(SettingsFile, AFailedSaveSaysWhyAndNamesTheFile) {
  Settings s = load_settings();
  s.scale = 3;
  ASSERT_TRUE(save_settings(s));
  s.scale = 4;
  std::u16string error;
  const bool ok = save_under_size_limit(s, 0, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, u"cannot write " + path_text(file()) + u": File too large");
  EXPECT_EQ(s.scale, 4);
  EXPECT_EQ(load_settings().scale, 3);
  EXPECT_EQ(unsaved_choice_text(error),
            u"The choice could not be saved, so it lasts only until the launcher closes: cannot write " +
                path_text(file()) + u": File too large.");
  ASSERT_TRUE(save_settings(s, &error));
  EXPECT_EQ(error, u"");
  EXPECT_EQ(load_settings().scale, 4);
}

// Something at settings.ini's name that is no regular file is never opened
// to wait on (a named pipe would hold the start for good) nor written over:
// the launcher goes on with the defaults. Each case runs in a child under a
// time limit, since the fault is a hang.
TEST_F(SettingsFile, OnlyARegularFileIsReadAndNothingElseIsWrittenOver) {
  fs::create_directories(folder());
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    fs::file_type type;  // links followed
    std::string kind;
  } cases[] = {
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, fs::file_type::fifo,
       "a named pipe (FIFO)"},
      {"a link to a named pipe",
       [&](const fs::path& f) {
         ASSERT_EQ(::mkfifo((dir_.path() / "pipe").c_str(), 0600), 0);
         fs::create_symlink(dir_.path() / "pipe", f);
       },
       fs::file_type::fifo, "a named pipe (FIFO)"},
      {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
       fs::file_type::character, "a device"},
      {"a folder", [](const fs::path& f) { fs::create_directories(f); }, fs::file_type::directory, "a folder"},
  };
  const fs::path said = dir_.path() / "said.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file());
    fs::remove(dir_.path() / "pipe");
    c.make(file());
    const int code = test::run_forked_within(std::chrono::seconds(10), [&] {
      std::u16string problem = u"stale", error;
      Settings s = load_settings(&problem);
      if (!(s == Settings{})) return 1;
      s.scale = 3;
      if (save_settings(s, &error)) return 2;
      test::write_bytes(said, wide_to_utf8(problem + u"\n" + error));
      return 0;
    });
    ASSERT_EQ(code, 0) << "-1: the child hung; 1: not the defaults; 2: the save reported success";
    EXPECT_EQ(fs::status(file()).type(), c.type);
    const std::string why = file().string() + " is " + c.kind + ", not a regular file";
    EXPECT_EQ(test::read_bytes(said), why + "\n" + why);
  }
  // A plain file put back is read again, with nothing to say.
  fs::remove_all(file());
  test::write_bytes(file(), "scale=4\n");
  std::u16string problem = u"stale";
  EXPECT_EQ(load_settings(&problem).scale, 4);
  EXPECT_EQ(problem, u"");
}

}  // namespace
}  // namespace kvl
