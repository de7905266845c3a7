// The update install: the staging names, the search for the new build, the
// checksum that must match before anything is unpacked, and the whole job
// with a real tar.xz, real curl against 127.0.0.1 and the apply script run
// for real against a stand-in launcher. The script's own faults have their
// tests beside these.
#include "settings/update_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/digest.h"
#include "core/process.h"
#include "project/fetch_test_util.h"
#include "project/local_http_server.h"
#include "settings/release_lookup.h"
#include "settings/update_recovery.h"

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using namespace kvl::test;

namespace kvl {
namespace {

// Waits (at most 30 s) for the condition.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(UpdateSearch, BreadthFirstOverThreeLevels) {
  TempDir tmp;
  const fs::path u = tmp / "unpacked";
  EXPECT_EQ(find_new_build(u, u"KazvelLauncher"), fs::path());  // no folder at all
  put_file(u / "a" / "b" / "c" / "KazvelLauncher", "x");
  EXPECT_EQ(find_new_build(u, u"KazvelLauncher"), fs::path());  // four levels down
  put_file(u / "a" / "b" / "KazvelLauncher", "x");
  EXPECT_EQ(find_new_build(u, u"KazvelLauncher"), u / "a" / "b");
  fs::create_directories(u / "z" / "Kazvel.APP");  // level 3 too: the listing order decides
  fs::create_directories(u / "Game.App");
  EXPECT_EQ(find_new_build(u, u"KazvelLauncher"), u / "Game.App");  // level 2 wins over level 3
  put_file(u / "KazvelLauncher", "x");
  EXPECT_EQ(find_new_build(u, u"KazvelLauncher"), u);
  EXPECT_EQ(find_new_build(u, u""), u / "Game.App");
}

TEST(UpdateTasks, StagingNamesStayInsideTheWorkFolder) {
  TempDir tmp;
  UpdatePaths paths;
  paths.work = tmp / "work";
  struct Case {
    const char16_t *tag, *asset, *folder, *archive;
  } cases[] = {
      {u"1.8.0", u"KazvelLauncher-linux.tar.xz", u"1.8.0", u"KazvelLauncher-linux.tar.xz"},
      {u"", u"", u"latest", u"update.tar.xz"},
      {u"..", u"..", u"latest", u"update.tar.xz"},
      {u"../../etc", u"a/../../b c", u"....etc", u"a....bc"},
      {u"1.8\n0", u"\x1b.", u"1.80", u"update.tar.xz"},
  };
  const ReleaseChecksum zeros{std::u16string(64, u'0'), u""};
  put_script(tmp / "bin" / "curl", "#!/bin/sh\nprintf '%s|' \"$@\"; echo; exit 7\n");
  ToolPathScope curl({tmp / "bin"});
  for (const Case& c : cases) {
    ReleaseInfo r{c.tag, u"", u"https://e.invalid/x", c.asset};
    std::vector<Task> tasks = update_tasks(r, zeros, paths, nullptr);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].label, u"Downloading version " + std::u16string(c.tag) + u"…");
    EXPECT_EQ(tasks[1].label, u"Unpacking the new version…");
    EXPECT_EQ(tasks[2].label, u"Restarting the launcher…");
    // Only the first step, with a curl that fails: the version folder is
    // made and the archive named inside it.
    const LogRun run = run_to_log({std::move(tasks[0])}, tmp / "log");
    EXPECT_EQ(run.status, 7) << run.log;
    const std::string folder = (paths.work / wide_to_utf8(c.folder)).string();
    EXPECT_THAT(run.log, HasSubstr("|-o|" + folder + "/" + wide_to_utf8(c.archive) + "|--url|https://e.invalid/x|"));
    EXPECT_TRUE(fs::is_directory(paths.work / wide_to_utf8(c.folder))) << wide_to_utf8(c.folder);
    fs::remove_all(paths.work);
  }
  paths.work.clear();
  paths.work_error = u"cannot create /tmp/x: denied";
  std::vector<Task> tasks = update_tasks(ReleaseInfo{u"1.8.0", u"", u"", u""}, zeros, paths, nullptr);
  EXPECT_THAT(run_to_log(std::move(tasks), tmp / "log").log, HasSubstr("[update] cannot create /tmp/x: denied"));
}

TEST(UpdateWriteTest, WritableFolderOrNot) {
  TempDir tmp;
  EXPECT_TRUE(can_replace_in_place(tmp.path()));
  EXPECT_FALSE(fs::exists(tmp / ".kazvel-launcher-write-test"));
  EXPECT_FALSE(can_replace_in_place(fs::path()));
  put_file(tmp / "file", "x");
  EXPECT_FALSE(can_replace_in_place(tmp / "file"));  // a file where a folder is expected
}

// One install set-up: an old install, a new build packed as tar.xz by real
// bsdtar and served on 127.0.0.1, and the folders of one attempt.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("KVL_ALLOW_LOCAL_HTTP", "1");
    // The install holds the player's own files beside the launcher's, also
    // in folders that the release carries too.
    launcher("old", tmp / "install" / "KazvelLauncher");
    put_file(tmp / "install" / "share" / "data.txt", "old data");
    put_file(tmp / "install" / "keep.txt", "mine");
    put_file(tmp / "install" / "tools" / "dtk" / "dtk", "fetched dtk");
    put_file(tmp / "install" / "dolforge" / "user-notes.txt", "my notes");
    put_file(tmp / "install" / "dolforge" / "main.cpp", "old source");
    fs::create_directories(tmp / "install" / "empty-of-mine");
    const fs::path src = tmp / "src" / "KazvelLauncher-1.8.0";
    launcher("new", src / "KazvelLauncher");
    put_file(src / "share" / "data.txt", "new data");
    put_file(src / ".hidden", "new hidden");
    put_file(src / "tools" / "README", "new tools readme");
    put_file(src / "dolforge" / "main.cpp", "new source");
    put_file(src / "dolforge" / "cmake" / "new.cmake", "new folder");
    put_file(src / "empty-of-mine" / "x", "new x");
    std::string out;
    int code = -1;
    ASSERT_TRUE(run_capture(find_tool(u"bsdtar"),
                            {u"-cJf", path_text(archive), u"-C", path_text(tmp / "src"), u"."}, &out, &code, 30000));
    ASSERT_EQ(code, 0) << out;
    bytes = file_bytes(archive);
    paths.install = tmp / "install";
    paths.work = tmp / "work";
    paths.exe_name = u"KazvelLauncher";
    paths.launcher = KVL_TEST_CHILD;
    paths.pid = current_pid();  // alive, but not the launcher: no wait
    paths.lock = tmp / "update.lock";
  }
  // A stand-in launcher that says which build it is and where it runs.
  void launcher(const std::string& which, const fs::path& file) {
    put_script(file, "#!/bin/sh\necho \"" + which + " $PWD\" > '" + (tmp / "ran").string() + "'\n");
  }
  ReleaseInfo release(const LocalHttpServer& server) {
    ReleaseInfo r;
    r.tag = u"1.8.0";
    r.asset_name = u"KazvelLauncher-linux-x64-v1.8.0.tar.xz";
    r.download_url = utf8_to_wide(server.url("/" + wide_to_utf8(r.asset_name)));
    return r;
  }
  HttpHandler serve() {
    return [this](const HttpRequest& req) {
      HttpReply reply;
      if (req.target == "/KazvelLauncher-linux-x64-v1.8.0.tar.xz") {
        reply.body = bytes;
      } else if (req.target == "/KazvelLauncher-linux-x64-v1.8.0.tar.xz.sha256") {
        reply.body = sums;
      } else {
        reply.status = 404;
      }
      return reply;
    };
  }
  std::string ran() { return file_bytes(tmp / "ran"); }
  EnvGuard env;
  TempDir tmp;
  fs::path archive = tmp / "pack.tar.xz";
  std::string bytes, sums;
  UpdatePaths paths;
};

TEST_F(Install, WholeJobReplacesTheBuildAndRestartsIt) {
  LocalHttpServer server(serve());
  // The launcher is still running when the job ends: the script must wait.
  ChildProcess running;
  std::u16string error;
  ASSERT_TRUE(spawn_with_pipe(utf8_to_wide(KVL_TEST_CHILD), {u"sleep", u"60"}, {}, &running, &error));
  paths.pid = static_cast<std::uint32_t>(running.pid);

  auto refusal = std::make_shared<std::u16string>();
  const LogRun run = run_to_log(update_tasks(release(server), {sha256_file(archive), u""}, paths, refusal), tmp / "log");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[update] the checksum matches"));
  EXPECT_THAT(run.log, HasSubstr("[update] version 1.8.0 replaces " + (tmp / "install").string()));
  EXPECT_TRUE(refusal->empty());

  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(file_bytes(tmp / "install" / "share" / "data.txt"), "old data");  // still waiting
  EXPECT_EQ(ran(), "");
  running.close();

  ASSERT_TRUE(eventually([&] { return !ran().empty() && !fs::exists(tmp / "work" / "1.8.0"); })) << ran();
  EXPECT_EQ(ran(), "new " + (tmp / "install").string() + "\n");
  EXPECT_EQ(file_bytes(tmp / "install" / "share" / "data.txt"), "new data");
  EXPECT_EQ(file_bytes(tmp / "install" / ".hidden"), "new hidden");
  EXPECT_EQ(file_bytes(tmp / "install" / "dolforge" / "main.cpp"), "new source");
  EXPECT_EQ(file_bytes(tmp / "install" / "dolforge" / "cmake" / "new.cmake"), "new folder");
  EXPECT_EQ(file_bytes(tmp / "install" / "tools" / "README"), "new tools readme");
  EXPECT_EQ(file_bytes(tmp / "install" / "empty-of-mine" / "x"), "new x");
  // What the release does not carry stays, in its folders too.
  EXPECT_EQ(file_bytes(tmp / "install" / "keep.txt"), "mine");
  EXPECT_EQ(file_bytes(tmp / "install" / "tools" / "dtk" / "dtk"), "fetched dtk");
  EXPECT_EQ(file_bytes(tmp / "install" / "dolforge" / "user-notes.txt"), "my notes");
  EXPECT_FALSE(fs::exists(tmp / "install" / ".kazvel-update-old"));
  EXPECT_TRUE(eventually([&] { return !fs::exists(tmp / "work" / "apply-update.sh"); }));
}

TEST_F(Install, ChecksumMustMatchBeforeAnythingIsUnpacked) {
  LocalHttpServer server(serve());
  ReleaseInfo r = release(server);
  ReleaseChecksum sum{std::u16string(64, u'0'), u""};
  auto refusal = std::make_shared<std::u16string>();
  LogRun run = run_to_log(update_tasks(r, sum, paths, refusal), tmp / "log");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("not to the published 0000"));
  EXPECT_EQ(*refusal, u"The download did not match the checksum the release publishes, so nothing was installed.");
  EXPECT_FALSE(fs::exists(tmp / "work" / "1.8.0" / "unpacked"));
  EXPECT_FALSE(fs::exists(tmp / "work" / "1.8.0" / wide_to_utf8(r.asset_name)));

  // No checksum published at all: nothing is even downloaded.
  sum.sha256.clear();
  refusal->clear();
  run = run_to_log(update_tasks(r, sum, paths, refusal), tmp / "log");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("publishes no checksum"));
  EXPECT_THAT(wide_to_utf8(*refusal), HasSubstr("publishes no checksum"));
  EXPECT_FALSE(fs::exists(tmp / "work" / "1.8.0" / wide_to_utf8(r.asset_name)));

  // A "<asset>.sha256" asset serves as the checksum: a wrong one refuses,
  // the right one lets the unpack run.
  sum.url = r.download_url + u".sha256";
  server.change([&] { sums = std::string(64, 'f') + "  KazvelLauncher-linux-x64-v1.8.0.tar.xz\n"; });
  run = run_to_log(update_tasks(r, sum, paths, refusal), tmp / "log");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(wide_to_utf8(*refusal), HasSubstr("did not match"));
  EXPECT_FALSE(fs::exists(tmp / "work" / "1.8.0" / "unpacked"));

  server.change([&] { sums = wide_to_utf8(sha256_file(archive)) + "  KazvelLauncher-linux-x64-v1.8.0.tar.xz\n"; });
  paths.exe_name = u"NotInTheArchive";
  refusal->clear();
  run = run_to_log(update_tasks(r, sum, paths, refusal), tmp / "log");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("[update] the download holds no launcher"));
  EXPECT_TRUE(fs::exists(tmp / "work" / "1.8.0" / "unpacked" / "KazvelLauncher-1.8.0" / "KazvelLauncher"));
  EXPECT_TRUE(refusal->empty());
  EXPECT_EQ(file_bytes(tmp / "install" / "share" / "data.txt"), "old data");
}

// A second launcher while the first downloads: its start-up leaves the
// download's folder alone and starts, its own install is refused, and the
// first download goes on to its checksum.
TEST_F(Install, SecondLauncherLeavesADownloadAlone) {
  LocalHttpServer server(serve());
  const fs::path bin = tmp / "bin", hold = tmp / "hold", paused = tmp / "paused";
  put_script(bin / "curl", "#!/bin/sh\n: > '" + paused.string() + "'\nwhile [ -e '" + hold.string() +
                               "' ]; do sleep 0.02; done\nexec /usr/bin/curl \"$@\"\n");
  put_file(hold, "");
  ToolPathScope path({bin, "/usr/bin", "/bin"});
  std::vector<Task> tasks = update_tasks(release(server), {sha256_file(archive), u""}, paths, nullptr);
  tasks.resize(2);  // download and unpack: the apply step has its own tests
  LogRun first;
  std::thread job([&] { first = run_to_log(std::move(tasks), tmp / "log-first"); });
  ASSERT_TRUE(eventually([&] { return fs::exists(paused); }));

  const UpdateNotice start = remove_update_leftovers(paths);
  EXPECT_FALSE(start.busy) << wide_to_utf8(start.text);
  EXPECT_EQ(start.title, u"");
  EXPECT_TRUE(fs::is_directory(tmp / "work" / "1.8.0"));
  UpdatePaths other = paths;
  const LogRun second =
      run_to_log(update_tasks(release(server), {sha256_file(archive), u""}, other, nullptr), tmp / "log-second");
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.log, HasSubstr("[update] another launcher is installing an update now"));

  fs::remove(hold);
  job.join();
  EXPECT_EQ(first.status, 0) << first.log;
  EXPECT_THAT(first.log, HasSubstr("[update] the checksum matches"));
  EXPECT_TRUE(fs::exists(tmp / "work" / "1.8.0" / "unpacked" / "KazvelLauncher-1.8.0" / "KazvelLauncher"));
  // The job has ended and left the lock: a start now tidies.
  EXPECT_EQ(remove_update_leftovers(paths).title, u"");
  EXPECT_FALSE(fs::exists(tmp / "work"));
}

// A downloaded file that is gone before it is checked says so; it is no
// checksum that failed, and the release is not refused for it.
TEST_F(Install, DownloadThatVanishedIsNoChecksumMismatch) {
  const fs::path bin = tmp / "bin";
  const ReleaseInfo r{u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"};
  struct Case {
    const char* name;
    std::string curl;  // what the stand-in writes
    ReleaseChecksum sum;
    std::string says;
  } cases[] = {
      {"the archive", "", {std::u16string(64, u'0'), u""},
       "[update] " + (tmp / "work" / "1.8.0" / "a.tar.xz").string() +
           " was removed before its checksum was checked, so nothing is installed"},
      {"the checksum file", "case $out in *.sha256) ;; *) echo data > \"$out\";; esac\n",
       {u"", u"https://e.invalid/a.tar.xz.sha256"},
       "[update] " + (tmp / "work" / "1.8.0" / "a.tar.xz.sha256").string() +
           " was removed before its checksum was checked, so nothing is installed"},
  };
  fs::create_directories(bin);
  ToolPathScope path({bin, "/usr/bin", "/bin"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_script(bin / "curl", "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n" + c.curl +
                                 "exit 0\n");
    auto refusal = std::make_shared<std::u16string>();
    std::vector<Task> tasks = update_tasks(r, c.sum, paths, refusal);
    const LogRun run = run_to_log({std::move(tasks[0])}, tmp / "log");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.log, HasSubstr(c.says));
    EXPECT_THAT(run.log, Not(HasSubstr("hashes to")));
    EXPECT_EQ(*refusal, u"");
  }
}

TEST_F(Install, DownloadAddressesMustBeHttps) {
  env.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  ReleaseInfo r{u"1.8.0", u"", u"http://example.invalid/a.tar.xz", u"a.tar.xz"};
  const ReleaseChecksum sum{std::u16string(64, u'0'), u""};
  const LogRun run = run_to_log(update_tasks(r, sum, paths, nullptr), tmp / "log");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("is not an https address"));
  r.download_url.clear();
  EXPECT_THAT(run_to_log(update_tasks(r, sum, paths, nullptr), tmp / "log").log,
              HasSubstr("[update] this release has no download for this platform"));
}

}  // namespace
}  // namespace kvl
