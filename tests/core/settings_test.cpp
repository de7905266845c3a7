#include "core/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>

#include "core/platform.h"
#include "core/text.h"
#include "scratch_dir.h"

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

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = get_env(u"APPDATA");
    ASSERT_FALSE(dir_.path().empty());
    set_env(u"APPDATA", path_text(dir_.path()));
  }
  void TearDown() override { set_env(u"APPDATA", saved_); }
  fs::path file() const { return dir_.path() / "KazvelLauncher" / "settings.ini"; }
  fs::path folder() const { return dir_.path() / "KazvelLauncher"; }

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
  // Only the file is left in the folder: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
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
  EXPECT_EQ(load_settings().game, u"kazvel");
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
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = save_settings(big);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(test::read_bytes(file()), before);
  EXPECT_EQ(load_settings(), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kvl
