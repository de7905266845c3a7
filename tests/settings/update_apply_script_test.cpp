// The apply script as the launcher writes it, run with real sh over a
// temporary install: killed at every step and then followed by the next
// start-up, on a file system that fills up, with a second launcher starting
// during the copy, and against releases that meet the player's own files
// and links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "core/file_lock.h"
#include "core/launcher_marks.h"
#include "core/process.h"
#include "project/fetch_test_util.h"
#include "project/project_lock.h"
#include "settings/update_install.h"
#include "settings/update_recovery.h"
#include "support/timed_fork.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace kvl::test;

namespace kvl {
namespace {

using Clock = std::chrono::steady_clock;

// Waits (at most 20 s) for the condition.
bool eventually(const std::function<bool()>& done) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Every entry below the folder, links not followed: a file's bytes, a
// folder's "<dir>", a link's "<link>" and where it points.
using Tree = std::map<std::string, std::string>;
Tree tree_of(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      tree[rel] = "<link>" + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(st)) {
      tree[rel] = "<dir>";
    } else {
      tree[rel] = file_bytes(e.path());
    }
  }
  return tree;
}

// The tree as lines, for a failure's message.
std::string dump(const Tree& t) {
  std::string s;
  for (const auto& [k, v] : t) s += k + " = " + v.substr(0, 20) + "\n";
  return s;
}

bool lock_is_free(const fs::path& lock) {
  FileLock probe;
  return probe.try_lock(lock) == FileLock::Result::Taken;
}

// Another launcher of the install, in a process of its own: it marks itself
// running there and, given a game folder, holds it for a job, until the end
// of the test or stop().
class OtherLauncher {
 public:
  OtherLauncher(const fs::path& marks, const fs::path& game, const std::u16string& job) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (!mark_launcher_running(marks)) ::_exit(1);
      GameFolderLock folder;
      if (!game.empty() && folder.take(game, job, nullptr) != FileLock::Result::Taken) ::_exit(1);
      const char byte = 'x';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~OtherLauncher() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// An old install with the player's files beside the launcher's, and a new
// build that replaces some files, adds others, and adds folders; the
// launchers are stand-ins that write which build ran, and where.
class ApplyScript : public ::testing::Test {
 protected:
  void SetUp() override {
    install = tmp / "install";
    staged = tmp / "new";
    make_install(install);
    launcher("new", staged / "KazvelLauncher");
    put_file(staged / "share" / "data.txt", "new data");
    put_file(staged / ".hidden", "new hidden");
    put_file(staged / "tools" / "README", "new tools readme");
    put_file(staged / "dolforge" / "main.cpp", "new source");
    put_file(staged / "dolforge" / "util.cpp", "new util");
    put_file(staged / "dolforge" / "cmake" / "new.cmake", "new folder");
    put_file(staged / "empty-of-mine" / "x", "new x");
    paths.install = install;
    paths.work = tmp / "work";
    paths.lock = tmp / "update.lock";
    paths.exe_name = u"KazvelLauncher";
    paths.launcher = KVL_TEST_CHILD;
    paths.pid = current_pid();  // alive, but not the launcher: no wait
  }
  void make_install(const fs::path& at) {
    launcher("old", at / "KazvelLauncher");
    put_file(at / "share" / "data.txt", "old data");
    put_file(at / "dolforge" / "main.cpp", "old source");
    put_file(at / "dolforge" / "util.cpp", "old util");
    put_file(at / "keep.txt", "mine");
    put_file(at / "settings.ini", "[player]\n");
    put_file(at / "tools" / "dtk" / "dtk", "fetched dtk");
    put_file(at / "dolforge" / "user-notes.txt", "my notes");
    fs::create_directories(at / "empty-of-mine");
  }
  void launcher(const std::string& which, const fs::path& file) {
    put_script(file, "#!/bin/sh\necho \"" + which + " $PWD\" > '" + (tmp / "ran").string() + "'\n");
  }
  // The install as the new build leaves it: the old one with the new files.
  Tree new_tree(Tree old) {
    for (const auto& [rel, bytes] : tree_of(staged)) old[rel] = bytes;
    return old;
  }
  std::string ran() { return file_bytes(tmp / "ran"); }
  std::string ran_old() { return "old " + install.string() + "\n"; }
  std::string ran_new() { return "new " + install.string() + "\n"; }
  fs::path script() { return paths.work / "apply-update.sh"; }

  // Writes the script as the apply step does and starts it, detached.
  void start() {
    fs::create_directories(paths.work / "1.8.0");
    std::u16string error;
    ASSERT_TRUE(write_update_script(script(), &error)) << wide_to_utf8(error);
    ASSERT_TRUE(start_update_script(script(), install, staged, paths.work / "1.8.0", install / "KazvelLauncher",
                                    paths, &error))
        << wide_to_utf8(error);
  }
  // The script looks at the install's running marks and its waits take no
  // time; the paths the next start-up uses are given back, without the marks
  // (this test process is no launcher).
  UpdatePaths watch_the_marks() {
    paths.running = launcher_marks_dir(install);
    const fs::path bin = tmp / "bin";
    put_script(bin / "sleep", "#!/bin/sh\nexit 0\n");
    paths.script_tools = bin.string() + ":/usr/bin:/bin";
    UpdatePaths next_start = paths;
    next_start.running.clear();
    return next_start;
  }
  // Runs the script to its end: the launcher it restarts has written `ran`.
  void run_to_its_end() {
    start();
    ASSERT_TRUE(eventually([&] { return !ran().empty(); }));
  }

  TempDir tmp;
  fs::path install, staged;
  UpdatePaths paths;
};

TEST_F(ApplyScript, GoodUpdateKeepsThePlayersFilesAndTellsNothing) {
  const Tree before = tree_of(install);
  run_to_its_end();
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(tree_of(install), new_tree(before));
  EXPECT_FALSE(fs::exists(paths.work / "1.8.0"));
  EXPECT_FALSE(fs::exists(script()));
  // A finished journal that a crash left half removed is only cleared
  // away: its steps are never undone against the finished install.
  put_file(install / ".kazvel-update-done.77" / "step" / "0", "added KazvelLauncher\n");
  const UpdateNotice notice = remove_update_leftovers(paths);
  EXPECT_FALSE(notice.busy);
  EXPECT_EQ(notice.title, u"");
  EXPECT_EQ(tree_of(install), new_tree(before));
  EXPECT_FALSE(fs::exists(paths.work));
}

// The script's process group is killed at every step of the copy: before
// each program it runs, and while each file's new bytes are written. The
// launcher's file is whole at every moment, and the next start-up leaves the
// old build or the new one, byte for byte, with every file of the player's.
// The steps are shared out among a few cases, every fourth step each, so
// that each case keeps well inside its time limit on a busy machine.
constexpr int kKillShares = 4;

class ApplyScriptKilled : public ApplyScript, public ::testing::WithParamInterface<int> {};

TEST_P(ApplyScriptKilled, AtEveryStepThenStartLeavesOldOrNewBuild) {
  // A few files of each kind keep the runs, one per step, short.
  for (const char* rel : {"tools", "empty-of-mine", "dolforge/util.cpp"}) fs::remove_all(staged / rel);
  const Tree before = tree_of(install);
  const Tree after = new_tree(before);
  const fs::path bin = tmp / "bin";
  const std::string counter = (tmp / "count").string(), kill_at = (tmp / "kill-at").string(),
                    killed = (tmp / "killed").string();
  // Each stand-in counts its call; at the chosen one it kills the whole
  // group, cp after writing half of the file it was copying.
  const std::string wrapper =
      "#!/bin/sh\nread c < '" + counter + "'\nc=$((c + 1))\necho $c > '" + counter + "'\nread k < '" + kill_at +
      "'\nif [ \"$c\" = \"$k\" ]; then\n  : > '" + killed +
      "'\n  if [ \"${0##*/}\" = cp ]; then\n    for a; do src=$dst dst=$a; done\n"
      "    /usr/bin/head -c $(($(/usr/bin/wc -c < \"$src\") / 2)) \"$src\" > \"$dst\"\n"
      "  fi\n  kill -KILL 0\nfi\nexec /bin/${0##*/} \"$@\"\n";
  for (const char* tool : {"cp", "mv", "ln", "rm", "mkdir", "rmdir"}) put_script(bin / tool, wrapper);
  paths.script_tools = bin.string() + ":/usr/bin:/bin";
  // The next start-up's undo runs the system's programs, uncounted.
  UpdatePaths next_start = paths;
  next_start.script_tools = UpdatePaths().script_tools;

  // A run that is never killed counts the steps and installs the new build.
  put_file(counter, "0\n");
  put_file(kill_at, "0\n");
  run_to_its_end();
  ASSERT_EQ(ran(), ran_new());
  ASSERT_EQ(tree_of(install), after);
  const int steps = std::stoi(file_bytes(counter));
  ASSERT_GT(steps, 4 * kKillShares);

  int undone = 0;
  for (int at = 1 + GetParam(); at <= steps; at += kKillShares) {
    SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(steps));
    fs::remove_all(install);
    fs::remove_all(paths.work);
    fs::remove(tmp / "ran");
    fs::remove(killed);
    make_install(install);
    put_file(counter, "0\n");
    put_file(kill_at, std::to_string(at) + "\n");
    start();
    ASSERT_TRUE(eventually([&] { return (fs::exists(killed) && lock_is_free(paths.lock)) || !ran().empty(); }));
    ASSERT_EQ(ran(), "");
    // Before anything repairs it, the launcher's file is one build or the
    // other, whole.
    const std::string exe = file_bytes(install / "KazvelLauncher");
    EXPECT_TRUE(exe == before.at("KazvelLauncher") || exe == after.at("KazvelLauncher")) << exe;

    const UpdateNotice notice = remove_update_leftovers(next_start);
    const Tree now = tree_of(install);
    EXPECT_TRUE(now == before || now == after) << wide_to_utf8(notice.text) << "\n" << dump(now);
    if (now == before && !notice.title.empty()) {
      ++undone;
      EXPECT_EQ(notice.title, u"The update was interrupted");
      EXPECT_THAT(wide_to_utf8(notice.text), HasSubstr("was cut short, so it was undone"));
    }
    EXPECT_FALSE(fs::exists(paths.work));
  }
  // Most steps come after the journal is begun and before it is finished.
  EXPECT_GT(undone, steps / kKillShares / 2);
}

INSTANTIATE_TEST_SUITE_P(Shares, ApplyScriptKilled, ::testing::Range(0, kKillShares));

// A small file system, filled up at each moment of the copy: the attempt is
// undone at once, the old launcher comes back and says which file could not
// be written, and once there is room the next update goes through.
TEST_F(ApplyScript, FullDiskUndoesAndTheNextUpdateWorks) {
  const fs::path disk = tmp / "disk";
  fs::create_directories(disk);
  std::string out;
  int code = -1;
  if (!run_capture(find_tool(u"mount"), {u"-t", u"tmpfs", u"-o", u"size=1m", u"tmpfs", disk}, &out, &code, 10000) ||
      code != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << out;
  }
  struct Unmount {
    fs::path at;
    ~Unmount() {
      std::string o;
      int c = 0;
      run_capture(find_tool(u"umount"), {at}, &o, &c, 10000);
    }
  } unmount{disk};
  install = disk / "install";
  paths.install = install;
  make_install(install);
  const Tree before = tree_of(install);
  const Tree after = new_tree(before);
  // On tmpfs each file takes a page of its own, and so does each step of the
  // journal: the disk fills at a different step for each count of pages.
  int failed = 0;
  bool installed = false;
  for (int pages = 0; pages < 40 && !installed; ++pages) {
    SCOPED_TRACE(std::to_string(pages) + " free pages");
    fs::remove_all(install);
    fs::remove(disk / "fill");
    make_install(install);
    const std::uintmax_t room = fs::space(disk).available;
    ASSERT_GT(room, std::uintmax_t(pages) * 4096);
    put_file(disk / "fill", std::string(room - std::uintmax_t(pages) * 4096, 'f'));
    fs::remove(tmp / "ran");
    run_to_its_end();
    fs::remove(disk / "fill");
    const UpdateNotice notice = remove_update_leftovers(paths);
    installed = ran() == ran_new();
    if (installed) {
      EXPECT_EQ(tree_of(install), after);
      EXPECT_EQ(notice.title, u"");
      break;
    }
    ++failed;
    EXPECT_EQ(ran(), ran_old());
    EXPECT_EQ(tree_of(install), before);
    EXPECT_EQ(notice.title, u"The update was not installed");
    EXPECT_THAT(wide_to_utf8(notice.text), HasSubstr("could not be written. The disk may be full"));
    // With room again, the same update goes through.
    if (pages % 6 == 0) {
      fs::remove(tmp / "ran");
      run_to_its_end();
      EXPECT_EQ(ran(), ran_new());
      EXPECT_EQ(tree_of(install), after);
    }
  }
  EXPECT_TRUE(installed);
  EXPECT_GT(failed, 8);
}

// A second launcher started during the copy ends with a message and touches
// nothing; the update then goes through.
TEST_F(ApplyScript, SecondLauncherDuringTheCopyLeavesItAlone) {
  const Tree before = tree_of(install);
  const fs::path bin = tmp / "bin";
  const std::string hold = (tmp / "hold").string(), paused = (tmp / "paused").string();
  put_script(bin / "cp", "#!/bin/sh\nfor a; do case $a in */main.cpp) : > '" + paused + "'; while [ -e '" + hold +
                             "' ]; do /bin/sleep 0.02; done;; esac; done\nexec /bin/cp \"$@\"\n");
  put_file(hold, "");
  paths.script_tools = bin.string() + ":/usr/bin:/bin";
  start();
  ASSERT_TRUE(eventually([&] { return fs::exists(paused); }));
  const Tree during = tree_of(install);
  const UpdateNotice second = remove_update_leftovers(paths);
  EXPECT_TRUE(second.busy);
  EXPECT_EQ(second.text,
            u"An update of the launcher is being installed. The launcher starts again by itself when it is done.");
  EXPECT_TRUE(fs::exists(staged / "KazvelLauncher"));
  EXPECT_TRUE(fs::exists(script()));
  EXPECT_EQ(tree_of(install), during);
  fs::remove(hold);
  ASSERT_TRUE(eventually([&] { return !ran().empty(); }));
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(tree_of(install), new_tree(before));
}

// The install step keeps the lock until the launcher ends: a launcher
// started in between, and a second install, leave the attempt alone, and the
// script starts copying only once the lock is free.
TEST_F(ApplyScript, LockPassesFromTheLauncherToTheScript) {
  const Tree before = tree_of(install);
  const fs::path unpacked = paths.work / "1.8.0" / "unpacked";
  fs::create_directories(unpacked);
  fs::rename(staged, unpacked / "KazvelLauncher-1.8.0");
  paths.hold = std::make_shared<FileLock>();
  std::vector<Task> tasks = update_tasks({u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"},
                                         {std::u16string(64, u'0'), u""}, paths, nullptr);
  LogRun run = run_to_log({std::move(tasks[2])}, tmp / "log");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_TRUE(paths.hold->held());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ran(), "");
  EXPECT_EQ(tree_of(install), before);
  EXPECT_TRUE(remove_update_leftovers(paths).busy);
  EXPECT_TRUE(fs::exists(script()));

  UpdatePaths other = paths;
  other.hold.reset();
  tasks = update_tasks({u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"}, {std::u16string(64, u'0'), u""},
                       other, nullptr);
  run = run_to_log({std::move(tasks[2])}, tmp / "log");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("[update] another launcher is installing an update now"));

  paths.hold->release();  // the launcher has ended
  ASSERT_TRUE(eventually([&] { return !ran().empty(); }));
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(file_bytes(install / "dolforge" / "main.cpp"), "new source");
  EXPECT_EQ(file_bytes(install / "dolforge" / "user-notes.txt"), "my notes");
}

// Releases that meet the player's files in ways the update does not touch,
// and a file that cannot be written: each attempt ends at once, the install
// stays as it was, and the old launcher comes back saying why.
TEST_F(ApplyScript, RefusedAttemptEndsAtOnceAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* says;
  };
  const fs::path bin = tmp / "bin";
  const Case cases[] = {
      {"a name with a line feed", [&] { put_file(staged / "dolforge" / "bad\nname", "x"); },
       "the new version has a file whose name cannot be written here: dolforge/bad?name."},
      {"a release entry named like the update's own journal",
       [&] { put_file(staged / ".kazvel-update-old" / "step" / "0", "added keep.txt\n"); },
       "the new version has a file whose name cannot be written here: .kazvel-update-old."},
      {"a release file where the install has a folder",
       [&] {
         put_file(staged / "0-mine", "release file");
         put_file(install / "0-mine" / "mine.txt", "mine");
       },
       "the new version has a file named 0-mine where this install has a folder."},
      {"a release link where the install has a folder", [&] {
         fs::remove_all(staged / "tools");
         fs::create_symlink("share", staged / "tools");
       },
       "the new version has a file named tools where this install has a folder."},
      {"a release folder where the player has a file", [&] { put_file(staged / "settings.ini" / "x", "x"); },
       "the new version has a folder named settings.ini where this install has a file or a link."},
      {"a release folder where the player has a link to nowhere",
       [&] {
         put_file(staged / "mods" / "README.txt", "readme");
         fs::create_symlink(tmp / "gone", install / "mods");
       },
       "the new version has a folder named mods where this install has a file or a link."},
      {"a file that cannot be written",
       [&] {
         put_script(bin / "cp", "#!/bin/sh\nfor a; do case $a in */util.cpp*) exit 1;; esac; done\n"
                                "exec /bin/cp \"$@\"\n");
       },
       "dolforge/util.cpp could not be written. The disk may be full, or the folder may not be writable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install);
    fs::remove_all(staged);
    fs::remove_all(bin);
    fs::remove(tmp / "ran");
    SetUp();
    c.arrange();
    const Tree before = tree_of(install);
    const Clock::time_point t0 = Clock::now();
    paths.script_tools = bin.string() + ":/usr/bin:/bin";
    run_to_its_end();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(ran(), ran_old());
    EXPECT_EQ(tree_of(install), before);
    const UpdateNotice notice = remove_update_leftovers(paths);
    EXPECT_EQ(notice.title, u"The update was not installed");
    EXPECT_EQ(wide_to_utf8(notice.text),
              std::string("Version 1.8.0 was not installed, and the launcher is as it was before: ") + c.says);
  }
}

// On a file system without hard links (FAT, exFAT) the replaced files are
// kept aside as copies: a failed attempt still puts every one back, and a
// good one goes through.
TEST_F(ApplyScript, WithoutHardLinksReplacedFilesAreKeptAsCopies) {
  const fs::path bin = tmp / "bin";
  put_script(bin / "ln", "#!/bin/sh\necho 'ln: Operation not permitted' >&2\nexit 1\n");
  put_script(bin / "cp", "#!/bin/sh\nfor a; do case $a in */util.cpp*) exit 1;; esac; done\nexec /bin/cp \"$@\"\n");
  paths.script_tools = bin.string() + ":/usr/bin:/bin";
  const Tree before = tree_of(install);
  run_to_its_end();
  EXPECT_EQ(ran(), ran_old());
  EXPECT_EQ(tree_of(install), before);
  EXPECT_THAT(wide_to_utf8(remove_update_leftovers(paths).text), HasSubstr("dolforge/util.cpp could not be written"));

  fs::remove(bin / "cp");
  fs::remove(tmp / "ran");
  run_to_its_end();
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(tree_of(install), new_tree(before));
}

// The player's mods folder is a link to their mods elsewhere: the update
// writes through it, and the link and what it reaches stay.
TEST_F(ApplyScript, PlayersLinkedFolderStaysALink) {
  put_file(tmp / "my-mods" / "big-mod.zip", "my mod");
  fs::create_symlink(tmp / "my-mods", install / "mods");
  put_file(staged / "mods" / "README.txt", "readme");
  run_to_its_end();
  EXPECT_EQ(ran(), ran_new());
  EXPECT_TRUE(fs::is_symlink(install / "mods"));
  EXPECT_EQ(file_bytes(tmp / "my-mods" / "big-mod.zip"), "my mod");
  EXPECT_EQ(file_bytes(tmp / "my-mods" / "README.txt"), "readme");
  EXPECT_EQ(remove_update_leftovers(paths).title, u"");
}

// An undo that cannot finish is told with the file it stopped at, keeps its
// journal, and is finished by a later start once the obstacle is gone.
TEST_F(ApplyScript, UndoThatCannotFinishIsRetriedAtTheNextStart) {
  const Tree before = tree_of(install);
  const fs::path old = install / ".kazvel-update-old";
  fs::create_directories(old / "moved");
  put_file(old / "version", "1.8.0\n");
  put_file(old / "step" / "0", "moved share/data.txt\n");
  fs::rename(install / "share" / "data.txt", old / "moved" / "0");
  put_file(install / "share" / "data.txt" / "in-the-way", "x");
  put_file(old / "step" / "1", "added share/new.txt\n");
  put_file(install / "share" / "new.txt", "new");
  put_file(old / "step" / "2.tmp", "add");  // a step cut short is no step
  put_file(install / ".kazvel-update-done.5" / "step" / "0", "added keep.txt\n");

  UpdateNotice notice = remove_update_leftovers(paths);
  EXPECT_EQ(notice.title, u"The update could not be undone");
  EXPECT_EQ(wide_to_utf8(notice.text),
            "Installing version 1.8.0 was cut short, and undoing it stopped at share/data.txt. The launcher tries "
            "again each time it starts; free some disk space or close programs that use its files, then start it "
            "again.");
  EXPECT_TRUE(fs::exists(old / "moved" / "0"));
  EXPECT_EQ(file_bytes(install / "keep.txt"), "mine");

  // An update started meanwhile ends at once, installing nothing.
  run_to_its_end();
  EXPECT_EQ(ran(), ran_old());
  EXPECT_THAT(wide_to_utf8(remove_update_leftovers(paths).text), HasSubstr("undoing it stopped at share/data.txt"));

  fs::remove_all(install / "share" / "data.txt");
  notice = remove_update_leftovers(paths);
  EXPECT_EQ(notice.title, u"The update was interrupted");
  EXPECT_EQ(wide_to_utf8(notice.text),
            "Installing version 1.8.0 was cut short, so it was undone: the launcher is as it was before and can "
            "install the update again.");
  EXPECT_EQ(tree_of(install), before);
}

// The launcher's tool PATH puts the install's tools folder first; programs
// there named like the system's are never what the update or its undo runs.
TEST_F(ApplyScript, RunsTheSystemsOwnProgramsNotTheInstallsTools) {
  const fs::path tools = install / "tools";
  const fs::path used = tmp / "used";
  for (const char* name : {"cp", "mv", "rm", "ln", "mkdir", "rmdir", "flock", "sleep", "sh"}) {
    put_script(tools / name, std::string("#!/bin/sh\necho ") + name + " >> '" + used.string() + "'\nexec /bin/" +
                                 name + " \"$@\"\n");
  }
  const Tree before = tree_of(install);
  ToolPathScope path({tools, "/usr/bin", "/bin"});
  // An undo left by an attempt cut short, then a whole update.
  put_file(install / ".kazvel-update-old" / "version", "1.8.0\n");
  put_file(install / ".kazvel-update-old" / "step" / "0", "added share/new.txt\n");
  put_file(install / "share" / "new.txt", "new");
  EXPECT_EQ(remove_update_leftovers(paths).title, u"The update was interrupted");
  EXPECT_EQ(tree_of(install), before);
  run_to_its_end();
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(tree_of(install), new_tree(before));
  EXPECT_EQ(file_bytes(used), "");
}

// A launcher killed while its start-up undoes an attempt cut short: the
// undo it started goes on alone, holding the update lock to its end, so the
// next start waits for it instead of undoing the same steps beside it, and
// then tells what it did.
TEST_F(ApplyScript, UndoOfAKilledLauncherKeepsTheLockAndTheNextStartTellsItsEnd) {
  const Tree before = tree_of(install);
  const fs::path old = install / ".kazvel-update-old";
  put_file(old / "version", "1.8.0\n");
  put_file(old / "step" / "0", "moved share/data.txt\n");
  fs::create_directories(old / "moved");
  fs::rename(install / "share" / "data.txt", old / "moved" / "0");
  put_file(install / "share" / "data.txt", "new data");
  put_file(old / "step" / "1", "added share/new.txt\n");
  put_file(install / "share" / "new.txt", "new");
  // The undo's mv waits while `hold` is there.
  const fs::path bin = tmp / "bin";
  const std::string hold = (tmp / "hold").string(), paused = (tmp / "paused").string();
  put_script(bin / "mv", "#!/bin/sh\n: > '" + paused + "'\nwhile [ -e '" + hold +
                             "' ]; do /bin/sleep 0.02; done\nexec /bin/mv \"$@\"\n");
  put_file(hold, "");
  paths.script_tools = bin.string() + ":/usr/bin:/bin";

  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    remove_update_leftovers(paths);
    ::_exit(0);
  }
  const bool undoing = eventually([&] { return fs::exists(paused); });
  ::kill(first, SIGKILL);
  ASSERT_EQ(::waitpid(first, nullptr, 0), first);
  ASSERT_TRUE(undoing);
  EXPECT_FALSE(lock_is_free(paths.lock));

  UpdateNotice next;
  std::thread start([&] { next = remove_update_leftovers(paths); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::remove(hold);
  start.join();
  EXPECT_FALSE(next.busy);
  EXPECT_EQ(next.title, u"The update was interrupted") << wide_to_utf8(next.text);
  EXPECT_EQ(tree_of(install), before);
  EXPECT_FALSE(fs::exists(paths.work));
}

// Another launcher of the install runs a build in a game folder inside it:
// the apply step holds the update back, naming that launcher and its job,
// and starts no script; the player can try again, and once that launcher
// has ended the update goes through.
TEST_F(ApplyScript, AnotherRunningLauncherHoldsTheUpdateBackInTheApplyStep) {
  paths.running = launcher_marks_dir(install);
  const fs::path game = install / "kazvel";
  fs::create_directories(game);
  OtherLauncher other(paths.running, game, u"Building the game…");
  ASSERT_TRUE(other.ready());
  const Tree before = tree_of(install);
  const fs::path unpacked = paths.work / "1.8.0" / "unpacked";
  fs::create_directories(unpacked);
  fs::rename(staged, unpacked / "KazvelLauncher-1.8.0");
  paths.hold = std::make_shared<FileLock>();
  const auto apply = [&](const std::shared_ptr<std::u16string>& held_back) {
    std::vector<Task> tasks = update_tasks({u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"},
                                           {std::u16string(64, u'0'), u""}, paths, nullptr, held_back);
    return run_to_log({std::move(tasks[2])}, tmp / "log");
  };
  auto held_back = std::make_shared<std::u16string>();
  LogRun run = apply(held_back);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("[update] another launcher of this install is running: process " +
                                 std::to_string(other.pid()) + ", Building the game… (" + game.string() + ")"));
  EXPECT_EQ(wide_to_utf8(*held_back),
            "Another launcher of this install is running, so the update was not installed: it would replace the "
            "files that launcher runs on.\n\nProcess " +
                std::to_string(other.pid()) + " runs: Building the game… (" + game.string() +
                ")\n\nClose that launcher, then install the update again.");
  EXPECT_FALSE(paths.hold->held());
  EXPECT_TRUE(lock_is_free(paths.lock));
  EXPECT_FALSE(fs::exists(script()));
  EXPECT_EQ(tree_of(install), before);

  other.stop();
  held_back->clear();
  run = apply(held_back);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(*held_back, u"");
  paths.hold->release();  // the launcher has ended
  ASSERT_TRUE(eventually([&] { return !ran().empty(); }));
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(file_bytes(install / "dolforge" / "main.cpp"), "new source");
}

// The script looks at the marks itself, once the launcher that started it
// has ended: a launcher that started after the apply step looked, idle or
// at work, keeps the install as it is, and the restarted launcher says why.
TEST_F(ApplyScript, TheScriptInstallsNothingWhileAnotherLauncherRuns) {
  const UpdatePaths next_start = watch_the_marks();
  const fs::path game = install / "kazvel";
  fs::create_directories(game);
  struct Case {
    const char* name;
    fs::path game;
    std::string who;
  } cases[] = {
      {"at work", game, ", which runs Building the game… (" + game.string() + ")"},
      {"idle", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tmp / "ran");
    OtherLauncher other(paths.running, c.game, u"Building the game…");
    ASSERT_TRUE(other.ready());
    const Tree before = tree_of(install);
    run_to_its_end();
    EXPECT_EQ(ran(), ran_old());
    EXPECT_EQ(tree_of(install), before);
    const UpdateNotice notice = remove_update_leftovers(next_start);
    EXPECT_EQ(notice.title, u"The update was not installed");
    EXPECT_EQ(wide_to_utf8(notice.text),
              "Version 1.8.0 was not installed, and the launcher is as it was before: another launcher of this "
              "install was running: process " +
                  std::to_string(other.pid()) + c.who + ". Close it, then install the update again.");
  }
  const Tree before = tree_of(install);
  fs::remove(tmp / "ran");
  run_to_its_end();
  EXPECT_EQ(ran(), ran_new());
  EXPECT_EQ(tree_of(install), new_tree(before));
}

// Whatever stands at the first mark's name, another launcher that starts
// marks itself where the apply step and the script both look, and both hold
// the update back: neither the folder, pipe or link it passed over hides it.
TEST_F(ApplyScript, ALauncherPastAMarkNameThatIsNoPlainFileHoldsTheUpdateBack) {
  const UpdatePaths next_start = watch_the_marks();
  const fs::path pipe = tmp / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  put_file(tmp / "target.lock", "");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a link to a file", [&](const fs::path& f) { fs::create_symlink(tmp / "target.lock", f); }},
      {"a link to a named pipe", [&](const fs::path& f) { fs::create_symlink(pipe, f); }},
      {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }},
      {"a link to nothing", [&](const fs::path& f) { fs::create_symlink(tmp / "nothing", f); }},
  };
  const Tree before = tree_of(install);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths.running);
    fs::create_directories(paths.running);
    c.make(launcher_mark_file(paths.running, 0));
    fs::remove(tmp / "ran");
    OtherLauncher other(paths.running, {}, u"");
    ASSERT_TRUE(other.ready());
    const std::vector<RunningLauncher> seen = other_running_launchers(paths.running);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].pid, static_cast<std::uint32_t>(other.pid()));
    run_to_its_end();
    EXPECT_EQ(ran(), ran_old());
    EXPECT_EQ(remove_update_leftovers(next_start).text,
              utf8_to_wide("Version 1.8.0 was not installed, and the launcher is as it was before: another launcher "
                           "of this install was running: process " +
                           std::to_string(other.pid()) + ". Close it, then install the update again."));
  }
  fs::remove_all(paths.running);
  EXPECT_EQ(tree_of(install), before);
}

// An attempt cut short left the install half replaced; a launcher that was
// running all along starts a download; a third launcher starts. It never
// runs on the half-replaced install: the download undoes the attempt before
// it starts, and a start-up that finds a download holding the update lock
// over a journal waits for that undo, or does it itself once the lock is free.
TEST_F(ApplyScript, AStartDuringAnotherLaunchersDownloadRunsOnlyOnAnUndoneInstall) {
  const Tree before = tree_of(install);
  const auto cut_attempt = [&] {
    put_file(install / ".kazvel-update-old" / "version", "1.8.0\n");
    put_file(install / ".kazvel-update-old" / "step" / "0", "moved share/data.txt\n");
    fs::create_directories(install / ".kazvel-update-old" / "moved");
    fs::rename(install / "share" / "data.txt", install / ".kazvel-update-old" / "moved" / "0");
    put_file(install / "share" / "data.txt", "new data");
    put_file(install / ".kazvel-update-old" / "step" / "1", "added share/new.txt\n");
    put_file(install / "share" / "new.txt", "new");
  };

  // A download that did not undo it first holds the lock: the start waits,
  // and undoes the attempt once the lock is free.
  cut_attempt();
  FileLock download;
  ASSERT_EQ(download.try_lock(paths.lock), FileLock::Result::Taken);
  ASSERT_TRUE(download.write_note(kUpdateLockDownloading));
  std::thread ends([&download] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    download.release();
  });
  UpdateNotice start = remove_update_leftovers(paths);
  ends.join();
  EXPECT_FALSE(start.busy);
  EXPECT_EQ(start.title, u"The update was interrupted") << wide_to_utf8(start.text);
  EXPECT_EQ(tree_of(install), before);

  // The running launcher's download undoes it before it downloads.
  cut_attempt();
  const fs::path bin = tmp / "bin", hold = tmp / "hold", paused = tmp / "paused";
  put_script(bin / "curl", "#!/bin/sh\n: > '" + paused.string() + "'\nwhile [ -e '" + hold.string() +
                               "' ]; do sleep 0.02; done\nexit 22\n");
  put_file(hold, "");
  ToolPathScope path({bin, "/usr/bin", "/bin"});
  std::vector<Task> tasks = update_tasks({u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"},
                                         {std::u16string(64, u'0'), u""}, paths, nullptr);
  LogRun first;
  std::thread job([&] { first = run_to_log({std::move(tasks[0])}, tmp / "log-first"); });
  const bool downloading = eventually([&] { return fs::exists(paused); });
  Tree seen;
  if (downloading) {
    start = remove_update_leftovers(paths);
    seen = tree_of(install);
  }
  fs::remove(hold);
  job.join();
  ASSERT_TRUE(downloading) << first.log;
  EXPECT_FALSE(start.busy);
  EXPECT_EQ(seen, before) << dump(seen);
  EXPECT_THAT(first.log, HasSubstr("[update] an earlier update was cut short; it is undone first"));
  EXPECT_THAT(first.log, HasSubstr("[update] the earlier update was undone"));
  EXPECT_EQ(first.status, 22) << first.log;
}

// An update lock that is no file: a named pipe, or a link to a pipe or to a
// device. Nothing opens it, and nothing can hold it. The start-up reads no
// note from it and goes on at once: it undoes an attempt cut short (the
// undo, too, neither waits on the pipe nor locks the device) and clears the
// staging folder. An install does not start, and says why: no second
// install would be kept out.
TEST(UpdateLeftovers, AnUpdateLockThatIsNoFileIsLeftAlone) {
  TempDir tmp;
  const fs::path pipe = tmp / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::string what;
  } cases[] = {
      {"a named pipe", "pipe.lock", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "is a named pipe (FIFO)"},
      {"a link to a named pipe", "to-pipe.lock", [&](const fs::path& f) { fs::create_symlink(pipe, f); },
       "links to " + pipe.string() + ", which is a named pipe (FIFO)"},
      {"a link to a device", "to-device.lock", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
       "links to /dev/null, which is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdatePaths paths;
    paths.lock = tmp / c.file;
    paths.work = tmp / "work";
    paths.install = tmp / "install";
    c.make(paths.lock);
    const fs::file_type kind = fs::symlink_status(paths.lock).type();
    put_file(paths.work / "1.8.0" / "left", "left");
    put_file(paths.install / ".kazvel-update-old" / "version", "1.8.0\n");
    put_file(paths.install / ".kazvel-update-old" / "step" / "0", "added new.txt\n");
    put_file(paths.install / "new.txt", "new");
    std::chrono::milliseconds took{};
    const int code = test::run_forked_within(
        std::chrono::seconds(20),
        [&] {
          test::cap_heap_of_child();
          const UpdateNotice notice = remove_update_leftovers(paths);
          if (notice.busy || notice.title != u"The update was interrupted") return 1;
          return fs::exists(paths.work) || fs::exists(paths.install / "new.txt") ? 2 : 0;
        },
        &took);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_FALSE(update_journal_left(paths.install));

    std::vector<Task> tasks = update_tasks({u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"},
                                           {std::u16string(64, u'0'), u""}, paths, nullptr);
    const LogRun run = run_to_log({std::move(tasks[0])}, tmp / "log");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.log, HasSubstr("[update] cannot lock " + paths.lock.string() + ": it " + c.what + ", not a file"));
    EXPECT_EQ(fs::symlink_status(paths.lock).type(), kind);
  }
}

// A launcher that does not end within the bounded wait is left alone:
// nothing is replaced, nothing restarted, and the next start says why.
TEST_F(ApplyScript, LauncherThatKeepsRunningIsLeftAlone) {
  const fs::path bin = tmp / "bin";
  put_script(bin / "sleep", "#!/bin/sh\nexit 0\n");  // the 300 pauses of the wait take no time
  paths.launcher = module_path();  // this very process: it is the launcher and keeps running
  paths.script_tools = bin.string() + ":/usr/bin:/bin";
  start();
  ASSERT_TRUE(eventually([&] { return !fs::exists(script()) && lock_is_free(paths.lock); }));
  EXPECT_EQ(ran(), "");
  EXPECT_EQ(file_bytes(install / "share" / "data.txt"), "old data");
  EXPECT_EQ(wide_to_utf8(remove_update_leftovers(paths).text),
            "Version 1.8.0 was not installed, and the launcher is as it was before: the launcher did not close "
            "within a minute.");
}

// Two launchers started together: the other's start-up holds the lock for
// the moment it looks, which is no update being installed.
TEST(UpdateLeftovers, AnotherLaunchersStartUpIsNoUpdateInProgress) {
  TempDir tmp;
  UpdatePaths paths;
  paths.lock = tmp / "update.lock";
  paths.work = tmp / "work";
  FileLock other;
  ASSERT_EQ(other.try_lock(paths.lock), FileLock::Result::Taken);
  std::thread looks([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  const UpdateNotice notice = remove_update_leftovers(paths);
  looks.join();
  EXPECT_FALSE(notice.busy) << wide_to_utf8(notice.text);
}

TEST(UpdateLeftovers, RemovedFromThePrivateFolder) {
  std::u16string error;
  const fs::path work = update_work_dir(&error);
  ASSERT_FALSE(work.empty()) << wide_to_utf8(error);
  EXPECT_EQ(work.parent_path(), private_temp_dir());
  EXPECT_EQ(update_lock_path().parent_path(), private_temp_dir());
  UpdatePaths paths;
  paths.work = work;
  put_file(work / "1.8.0" / "x", "x");
  remove_update_leftovers(paths);
  EXPECT_FALSE(fs::exists(work));
  remove_update_leftovers(paths);  // nothing there: no error
}

}  // namespace
}  // namespace kvl
