/*
 * Checks the platform layer on a POSIX system. It covers the home and config folders taken from
 * environment variables, paths shortened for display, and the private temporary folder with its
 * 0700 mode. It also covers environment access, plain, atomic and link-following file writes,
 * error text, path conversion through UTF-8, and handing addresses or paths to the desktop opener.
 * Variables are set through EnvGuard and files are made inside a TempDir. One atomic-write test
 * forks a process and kills it, so that temporaries named after a gone pid exist to be removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "child_helpers.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kvl::test::EnvGuard;
using kvl::test::TempDir;
using kvl::test::read_bytes;

TEST(PlatformFolders, HomeAndConfigFollowTheVariables) {
  EnvGuard env;
  env.set("USERPROFILE", std::nullopt);
  // With USERPROFILE unset, HOMEDRIVE and HOMEPATH are joined: "/home" and "/player" give
  // /home/player.
  env.set("HOMEDRIVE", "/home");
  env.set("HOMEPATH", "/player");
  EXPECT_EQ(kvl::home_dir(), fs::path("/home/player"));
  // An empty HOMEPATH counts as absent, so HOME is used even though HOMEDRIVE is still set.
  env.set("HOMEPATH", "");
  env.set("HOME", "/home/fallback");
  EXPECT_EQ(kvl::home_dir(), fs::path("/home/fallback"));
  // Once USERPROFILE is set, it wins over the other variables.
  env.set("USERPROFILE", "/profile");
  EXPECT_EQ(kvl::home_dir(), fs::path("/profile"));

  // The launcher's folder name goes under the first non-empty of APPDATA and XDG_CONFIG_HOME.
  env.set("APPDATA", "/data");
  EXPECT_EQ(kvl::config_dir(), fs::path("/data/KazvelLauncher"));
  env.set("APPDATA", "");
  env.set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(kvl::config_dir(), fs::path("/xdg/KazvelLauncher"));
  // With neither variable set, the config folder falls back to the home folder plus .config, here
  // under the USERPROFILE set above.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(kvl::config_dir(), fs::path("/profile/.config/KazvelLauncher"));
}

TEST(PlatformFolders, DisplayPathShortensOnlyBelowHome) {
  EnvGuard env;
  env.set("USERPROFILE", "/home/player");
  // Only a path strictly below home is shortened, matched on whole components with letter case
  // kept. /home/players only shares the prefix text, and home itself stays whole.
  EXPECT_EQ(kvl::display_path("/home/player/Games"), u"~/Games");
  EXPECT_EQ(kvl::display_path("/home/players"), u"/home/players");
  EXPECT_EQ(kvl::display_path("/home/player"), u"/home/player");
  EXPECT_EQ(kvl::display_path("/HOME/player/x"), u"/HOME/player/x");
}

TEST(PlatformFolders, LauncherAndTemporaryFolders) {
  EXPECT_FALSE(kvl::module_path().empty());
  EXPECT_EQ(kvl::launcher_dir(), kvl::module_path().parent_path());
  EXPECT_EQ(kvl::current_pid(), std::uint32_t(::getpid()));
  EXPECT_TRUE(kvl::share_dir().empty());

  TempDir tmp;
  EnvGuard env;
  // TMPDIR points at the test folder, so the private folder is made where the test can inspect and
  // replace it.
  env.set("TMPDIR", tmp.path().string());
  std::u16string error;
  fs::path priv = kvl::private_temp_dir(&error);
  ASSERT_FALSE(priv.empty()) << kvl::wide_to_utf8(error);
  struct stat st {};
  // lstat does not follow links, and the masked mode must be exactly 0700, open to the owner
  // alone.
  ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call, without an error pointer, returns the existing folder rather than a new one.
  EXPECT_EQ(kvl::private_temp_dir(), priv);  // a second ask finds the same folder

  // Someone else's symlink in its place is refused, never followed.
  fs::remove(priv);
  fs::create_directory(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", priv);
  error.clear();
  // Refusal gives an empty path and fills the error text.
  EXPECT_TRUE(kvl::private_temp_dir(&error).empty());
  EXPECT_FALSE(error.empty());
  // A folder that others may enter is closed to them before use.
  fs::remove(priv);
  // mkdir's mode is cut by the umask, so chmod follows to make the folder really open to all.
  ASSERT_EQ(::mkdir(priv.c_str(), 0777), 0);
  ::chmod(priv.c_str(), 0777);
  // The open folder is kept and narrowed back to 0700 rather than refused.
  EXPECT_EQ(kvl::private_temp_dir(), priv);
  ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PlatformEnv, GetAndSet) {
  EnvGuard env;
  env.set("KVL_TEST_VAR", std::nullopt);
  EXPECT_EQ(kvl::get_env(u"KVL_TEST_VAR"), u"");
  EXPECT_TRUE(kvl::set_env(u"KVL_TEST_VAR", u"\u00E9t\u00E9"));
  EXPECT_EQ(kvl::get_env(u"KVL_TEST_VAR"), u"\u00E9t\u00E9");
  // A name holding '=' and an empty name are both refused with false.
  EXPECT_FALSE(kvl::set_env(u"A=B", u"x"));
  EXPECT_FALSE(kvl::set_env(u"", u"x"));
}

TEST(PlatformFiles, ReadWriteAndAtomicReplace) {
  TempDir tmp;
  fs::path file = tmp.path() / "f.txt";
  // A UTF-8 byte-order mark is kept: the bytes EF BB BF read back as U+FEFF, and with "A" the file
  // is 4 bytes.
  ASSERT_TRUE(kvl::write_file(file, "\xEF\xBB\xBF" "A"));
  EXPECT_EQ(kvl::read_file(file), u"\uFEFFA");
  EXPECT_EQ(kvl::file_size_or_zero(file), 4u);
  EXPECT_TRUE(kvl::write_file(file, "xy"));  // truncates
  EXPECT_EQ(read_bytes(file), "xy");

  // Missing parent folders are not created, and the failed write leaves no folder behind.
  EXPECT_FALSE(kvl::write_file(tmp.path() / "missing" / "f.txt", "x"));
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
  EXPECT_EQ(kvl::read_file(tmp.path() / "nope"), u"");
  EXPECT_EQ(kvl::read_file(tmp.path()), u"");  // a folder reads as nothing
  EXPECT_EQ(kvl::file_size_or_zero(tmp.path() / "nope"), 0u);

  ASSERT_TRUE(kvl::write_file_atomic(file, "new text"));
  EXPECT_EQ(read_bytes(file), "new text");
  EXPECT_FALSE(kvl::write_file_atomic(tmp.path() / "missing" / "g.txt", "x"));
  // A folder where the file should be: the old content stays, no temporary is left.
  fs::create_directory(tmp.path() / "dir");
  fs::create_directory(tmp.path() / "dir" / "sub");
  // Only sub remains in dir afterwards (count 1), so the failed replace left no temporary beside
  // it.
  EXPECT_FALSE(kvl::write_file_atomic(tmp.path() / "dir" / "sub", "x"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "dir"), fs::directory_iterator()), 1);
}

// The player's file rewritten: only a regular file at the end of the links
// is replaced. Anything else stays as it is, and the failure says what it
// is, naming the file the links lead to.
TEST(PlatformFiles, ARewriteReplacesOnlyARegularFileAndSaysWhatElseIsThere) {
  TempDir tmp;
  const fs::path pipe = tmp.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(tmp.path() / "folder");
  fs::create_symlink(pipe, tmp.path() / "to-pipe");
  fs::create_symlink("/dev/null", tmp.path() / "to-device");
  fs::create_symlink("loop-b", tmp.path() / "loop-a");
  fs::create_symlink("loop-a", tmp.path() / "loop-b");
  // Each case gives the name tried, the exact error text, the errno the call leaves and the type
  // the path must still have. unknown skips the type check for the link loop, which has no target
  // to resolve.
  const struct {
    const char* name;
    std::u16string error;
    int error_number;
    fs::file_type type;
  } cases[] = {
      {"pipe", kvl::path_text(pipe) + u" is a named pipe (FIFO), not a regular file", EINVAL, fs::file_type::fifo},
      {"to-pipe", kvl::path_text(pipe) + u" is a named pipe (FIFO), not a regular file", EINVAL,
       fs::file_type::fifo},
      {"to-device", u"/dev/null is a device, not a regular file", EINVAL, fs::file_type::character},
      {"folder", kvl::path_text(tmp.path() / "folder") + u" is a folder, not a regular file", EISDIR,
       fs::file_type::directory},
      {"loop-a", u"cannot write " + kvl::path_text(tmp.path() / "loop-a") + u": Too many levels of symbolic links",
       ELOOP, fs::file_type::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = tmp.path() / c.name;
    std::u16string error;
    // errno is cleared first, so the check sees only what rewrite_file_atomic set.
    errno = 0;
    EXPECT_FALSE(kvl::rewrite_file_atomic(path, "x", &error));
    EXPECT_EQ(errno, c.error_number);
    EXPECT_EQ(error, c.error);
    std::error_code ec;
    if (c.type != fs::file_type::unknown) {
      // fs::status follows links, so the type checked is that of what the links lead to, which
      // must be unchanged.
      EXPECT_EQ(fs::status(path, ec).type(), c.type);
    }
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.insert(e.path().filename().string());
  // Nothing was added or replaced: the folder holds exactly the six entries made above.
  EXPECT_EQ(left, (std::set<std::string>{"pipe", "folder", "to-pipe", "to-device", "loop-a", "loop-b"}));
}

// A launcher killed during a write leaves its temporary beside the file; the
// next write of that file removes the temporaries of processes that are gone
// and nothing else: not a live process's (ours, or pid 1's), not another
// file's, not a name of another form, not a folder or a link of that name.
TEST(PlatformFiles, AtomicWriteRemovesTheTemporariesOfGoneProcesses) {
  TempDir tmp;
  const fs::path file = tmp.path() / "controls.txt";
  // The forked child stands for a launcher killed mid-write. It leaves temporaries named after its
  // own pid, plus a folder and a link of that form, then sleeps in pause until it is killed.
  const pid_t killed = ::fork();
  if (killed == 0) {
    std::ofstream(file.string() + ".tmp-" + std::to_string(::getpid()) + "-0") << "half";
    std::ofstream(file.string() + ".tmp-" + std::to_string(::getpid()) + "-7") << "half";
    std::ofstream((tmp.path() / "other.txt.tmp-").string() + std::to_string(::getpid()) + "-0") << "x";
    fs::create_directory(file.string() + ".tmp-" + std::to_string(::getpid()) + "-9");
    fs::create_symlink(file, file.string() + ".tmp-" + std::to_string(::getpid()) + "-8");
    ::pause();
    _exit(0);
  }
  ASSERT_GT(killed, 0);
  const std::string gone = std::to_string(killed);
  // The link is the child's last entry, so once it exists all the others do.
  const bool written = kvl_test::wait_until([&] { return fs::is_symlink(file.string() + ".tmp-" + gone + "-8"); },
                                            kvl_test::kPromptly);
  ::kill(killed, SIGKILL);
  int status = 0;
  ::waitpid(killed, &status, 0);
  ASSERT_TRUE(written);
  // These names must survive: this live test's pid, pid 1, a name without the counter, a counter
  // that is not a number, the child's folder and link, and another file's temporary.
  const std::vector<std::string> kept = {
      "controls.txt.tmp-" + std::to_string(::getpid()) + "-99",
      "controls.txt.tmp-1-0",
      "controls.txt.tmp-" + gone,
      "controls.txt.tmp-" + gone + "-x",
      "controls.txt.tmp-" + gone + "-9",
      "controls.txt.tmp-" + gone + "-8",
      "other.txt.tmp-" + gone + "-0",
  };
  // Only the first four are made here; the rest came from the forked child.
  for (const std::string& name : {kept[0], kept[1], kept[2], kept[3]}) std::ofstream(tmp.path() / name) << "x";

  // This write must remove exactly the child's two regular temporaries ending in -0 and -7.
  ASSERT_TRUE(kvl::write_file_atomic(file, "whole"));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.insert(e.path().filename().string());
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert("controls.txt");
  EXPECT_EQ(left, want);
  EXPECT_EQ(read_bytes(file), "whole");
}

TEST(PlatformErrors, LastErrorText) {
  errno = ENOENT;
  EXPECT_EQ(kvl::last_error_text(), u"No such file or directory");
  errno = 9999;
  // An unknown errno such as 9999 falls back to "error " and the number.
  EXPECT_EQ(kvl::last_error_text(), u"error 9999");
}

TEST(PlatformPaths, ConversionsGoThroughUtf8) {
  std::u16string lone = u"a\xD800";
  // A lone high surrogate still gets its three-byte form ED A0 80, and it converts back to the
  // same text.
  EXPECT_EQ(kvl::to_path(lone).native(), "a\xED\xA0\x80");
  EXPECT_EQ(kvl::path_text(kvl::to_path(lone)), lone);
  // ':' separates PATH entries, and programs carry no suffix.
  EXPECT_EQ(kvl::path_list_separator(), u':');
  EXPECT_EQ(kvl::exe_suffix(), u"");
  // Names here keep their letter case: /opt/A and /opt/a are two folders.
  EXPECT_EQ(kvl::path_compare_key("/opt/A"), "/opt/A");
  EXPECT_NE(kvl::path_compare_key("/opt/A"), kvl::path_compare_key("/opt/a"));
  // Two names that are not UTF-8 show alike (U+FFFD) but are two folders.
  EXPECT_NE(kvl::path_compare_key("/opt/caf\xe9"), kvl::path_compare_key("/opt/caf\xe8"));
}

TEST(PlatformOpen, HandsPagesAndPathsToTheDesktopOpener) {
  TempDir tmp;
  fs::path seen = tmp.path() / "seen";
  // This script, named xdg-open, appends its first argument as a line to seen, so each hand-off
  // can be checked.
  ASSERT_TRUE(kvl::write_file(tmp.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + seen.string() + "'\n"));
  fs::permissions(tmp.path() / "xdg-open", fs::perms::owner_all);
  // Children get only this PATH, so the script is the opener they find.
  kvl::set_child_environment_provider([&] { return std::vector<std::string>{"PATH=" + tmp.path().string()}; });

  std::u16string error;
  EXPECT_TRUE(kvl::open_url(u"https://example.com/a b", &error));
  // The path leaves as ./-name with dash, so its leading dash cannot be read as an option.
  EXPECT_TRUE(kvl::open_path("-name with dash", &error));
  // Only web addresses are handed on; anything else could make the opener run a file.
  EXPECT_FALSE(kvl::open_url(u"file:///bin/sh", &error));
  EXPECT_EQ(error, u"The system could not open:\n\nfile:///bin/sh");
  // The opener runs apart from the call. The test waits for both lines: 24 bytes for the address
  // line and 18 for the path line make 42.
  EXPECT_TRUE(kvl_test::wait_until([&] { return read_bytes(seen).size() >= 42; }, std::chrono::seconds(30)));
  // With a PATH holding no opener, open_path fails and names the path it could not open.
  kvl::set_child_environment_provider([] { return std::vector<std::string>{"PATH=/nonexistent"}; });
  EXPECT_FALSE(kvl::open_path("/tmp", &error));
  EXPECT_EQ(error, u"The system could not open:\n\n/tmp");
  kvl::set_child_environment_provider(nullptr);

  std::string lines = read_bytes(seen);
  EXPECT_NE(lines.find("https://example.com/a b\n"), std::string::npos);
  EXPECT_NE(lines.find("./-name with dash\n"), std::string::npos);
  // The refused file: address never reached the opener.
  EXPECT_EQ(lines.find("file:"), std::string::npos);
}

}  // namespace
