// dtk found on the tool PATH or fetched with curl (a stand-in script, and the
// real curl against a loopback server) into the first folder that works.
#include "project/dtk_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/digest.h"
#include "fetch_test_util.h"
#include "local_http_server.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace kvl::test;

namespace {

// What the stand-in hands over as dtk: a program file's first bytes.
const std::string kDtk = "\x7f" "ELF-dtk";

// Writes what the mode file says into the -o target; "fail-first" fails the
// first call only, "slow" writes a part and then waits to be killed, "empty"
// and "page" succeed with nothing or with a web page, as a captive portal
// or a broken mirror does.
std::string stand_in_curl(const fs::path& dir) {
  const std::string d = dir.string();
  return "#!/bin/sh\n"
         "out=''; prev=''\n"
         "for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
         "printf '%s\\n' \"$*\" >> '" + d + "/curl-args'\n"
         "read mode < '" + d + "/mode'\n"
         "case \"$mode\" in\n"
         "  ok) printf '\\177ELF-dtk' > \"$out\"; exit 0;;\n"
         "  empty) : > \"$out\"; exit 0;;\n"
         "  page) printf '<html>Sign in to the network</html>' > \"$out\"; exit 0;;\n"
         "  fail-first) if [ ! -e '" + d + "/failed' ]; then : > '" + d + "/failed'; printf cut > \"$out\";"
         " echo 'curl: (22) The requested URL returned error: 404'; exit 22; fi; printf '\\177ELF-dtk' > \"$out\"; exit 0;;\n"
         "  slow) printf cut > \"$out\"; exec /bin/sleep 30;;\n"
         "  *) printf cut > \"$out\"; echo 'curl: (6) Could not resolve host'; exit 6;;\n"
         "esac\n";
}

class DtkFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = tmp / "bin";
    fs::create_directories(bin);
    source.url = u"https://example.invalid/releases/download/v1.8.4/dtk-linux-x86_64";
    source.releases_page = u"https://example.invalid/releases";
    source.folders = {tmp / "launcher" / "tools" / "dtk", tmp / "user" / "tools" / "dtk"};
  }

  void use_stand_in(const std::string& mode) {
    put_script(bin / "curl", stand_in_curl(tmp.path()));
    put_file(tmp / "mode", mode + "\n");
  }

  LogRun fetch() { return {kvl::fetch_dtk_to_log(tmp / "log.txt", source), file_bytes(tmp / "log.txt")}; }

  std::string folder(int i) const { return source.folders[i].string(); }
  std::string url() const { return kvl::wide_to_utf8(source.url); }
  bool no_dtk_anywhere() const {
    for (const auto& f : source.folders) {
      if (fs::exists(f / "dtk") || fs::exists(f / "dtk.part")) return false;
    }
    return true;
  }

  ProjectTempDir tmp;
  fs::path bin;
  kvl::DtkSource source;
};

TEST_F(DtkFetchTest, DtkOnTheToolPathIsTakenWithoutCurlOrLog) {
  put_script(bin / "dtk", "#!/bin/sh\n");
  ToolPathScope path({bin});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "Fetching dtk…\n[launcher] 0%\n\n");
  EXPECT_FALSE(fs::exists(tmp / "launcher"));
  EXPECT_FALSE(fs::exists(tmp / "user"));
}

TEST_F(DtkFetchTest, MissingCurlIsTheOnlyEffect) {
  ToolPathScope path({bin});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log,
            "Fetching dtk…\ncurl was not found, and the launcher uses it to fetch dtk\n[launcher] 0%\n\n");
  EXPECT_FALSE(fs::exists(tmp / "launcher"));
}

TEST_F(DtkFetchTest, FailedFirstAttemptLeavesNothingAndTheSecondFolderGetsDtk) {
  use_stand_in("fail-first");
  ToolPathScope path({bin});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "Fetching dtk…\n[launcher] fetching dtk v1.8.4\n"
                     "$ curl -fsSL " + url() + " -o " + folder(0) + "/dtk.part\n"
                     "curl: (22) The requested URL returned error: 404\n"
                     "$ curl -fsSL " + url() + " -o " + folder(1) + "/dtk.part\n"
                     "[launcher] dtk is in " + folder(1) + "/dtk\n[launcher] 0%\n\n");
  EXPECT_FALSE(fs::exists(source.folders[0] / "dtk"));
  EXPECT_FALSE(fs::exists(source.folders[0] / "dtk.part"));
  EXPECT_EQ(file_bytes(source.folders[1] / "dtk"), kDtk);
  EXPECT_FALSE(fs::exists(source.folders[1] / "dtk.part"));
  EXPECT_NE(fs::status(source.folders[1] / "dtk").permissions() & fs::perms::owner_exec, fs::perms::none);
  // curl gets its arguments in order: https only and a size cap, the address
  // last and never read as an option.
  const std::string guards =
      "-fsSL --retry 2 --connect-timeout 15 "
      "--proto =https --proto-redir =https --max-filesize 134217728 -o ";
  EXPECT_EQ(file_bytes(tmp / "curl-args"), guards + folder(0) + "/dtk.part --url " + url() + "\n" + guards +
                                               folder(1) + "/dtk.part --url " + url() + "\n");
}

TEST_F(DtkFetchTest, UncreatableFolderIsSkippedSilently) {
  use_stand_in("ok");
  put_file(tmp / "launcher" / "tools", "a file where a folder should be");
  ToolPathScope path({bin});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "Fetching dtk…\n[launcher] fetching dtk v1.8.4\n"
                     "$ curl -fsSL " + url() + " -o " + folder(1) + "/dtk.part\n"
                     "[launcher] dtk is in " + folder(1) + "/dtk\n[launcher] 0%\n\n");
}

TEST_F(DtkFetchTest, EveryFolderFailingGivesTheAdvice) {
  use_stand_in("fail");
  ToolPathScope path({bin});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("the download did not work; install dtk from https://example.invalid/releases\n"
                         "[launcher] 0%\n\n"));
  EXPECT_TRUE(no_dtk_anywhere());
}

TEST_F(DtkFetchTest, DigestIsCheckedWhenTheBuildGivesOne) {
  use_stand_in("ok");
  ToolPathScope path({bin});
  source.sha256 = kvl::sha256_hex("other", 5);
  LogRun bad = fetch();
  EXPECT_EQ(bad.status, 1);
  const std::string line = "[launcher] dtk hashes to " + kvl::wide_to_utf8(kvl::sha256_hex(kDtk.data(), kDtk.size())) +
                           ", not " + kvl::wide_to_utf8(source.sha256) + "\n";
  EXPECT_THAT(bad.log, HasSubstr(line));
  EXPECT_TRUE(no_dtk_anywhere());

  source.sha256 = kvl::sha256_hex(kDtk.data(), kDtk.size());
  LogRun good = fetch();
  EXPECT_EQ(good.status, 0) << good.log;
  EXPECT_EQ(file_bytes(source.folders[0] / "dtk"), kDtk);
}

TEST_F(DtkFetchTest, AnAddressThatIsNotHttpsIsNeverHandedToCurl) {
  use_stand_in("ok");
  ToolPathScope path({bin});
  for (const char16_t* bad : {u"http://example.invalid/dtk", u"-o/etc/passwd", u"https://host/a b", u""}) {
    source.url = bad;
    LogRun run = fetch();
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.log, HasSubstr("the dtk address is not an https address; install dtk from "
                                   "https://example.invalid/releases\n"));
    EXPECT_FALSE(fs::exists(tmp / "curl-args"));
    EXPECT_TRUE(no_dtk_anywhere());
  }
}

TEST_F(DtkFetchTest, RealCurlFetchesFromALoopbackServer) {
  EnvScope env;
  env.set(u"KVL_ALLOW_LOCAL_HTTP", u"1");
  LocalHttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    if (r.target == "/dtk") {
      reply.body = "\x7f" "ELF real dtk bytes";
    } else {
      reply.status = 404;
    }
    return reply;
  });
  ASSERT_TRUE(server.ok());
  // The system's curl on the tool PATH, nothing else there.
  fs::create_symlink("/usr/bin/curl", bin / "curl");
  ToolPathScope path({bin});

  source.url = kvl::utf8_to_wide(server.url("/missing"));
  LogRun missing = fetch();
  EXPECT_EQ(missing.status, 1) << missing.log;
  EXPECT_TRUE(no_dtk_anywhere());

  source.url = kvl::utf8_to_wide(server.url("/dtk"));
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(file_bytes(source.folders[0] / "dtk"), "\x7f" "ELF real dtk bytes");
}

// A 200 answer with nothing, or with a portal's page, is no dtk: every later
// build would take the file and fail. It is refused, said and removed.
TEST_F(DtkFetchTest, AnEmptyOrForeignDownloadIsRefusedAndRemoved) {
  EnvScope env;
  env.set(u"KVL_ALLOW_LOCAL_HTTP", u"1");
  LocalHttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    if (r.target == "/page") reply.body = "<html>Sign in to the network</html>";
    return reply;
  });
  ASSERT_TRUE(server.ok());
  fs::create_symlink("/usr/bin/curl", bin / "curl");
  ToolPathScope path({bin});
  const struct {
    const char* target;
    const char* line;
  } cases[] = {
      {"/empty", "[launcher] the downloaded dtk is empty, so it was removed\n"},
      {"/page", "[launcher] the downloaded dtk is not a program for this system, so it was removed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    source.url = kvl::utf8_to_wide(server.url(c.target));
    LogRun run = fetch();
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_THAT(run.log, HasSubstr(c.line));
    EXPECT_THAT(run.log, HasSubstr("the download did not work; install dtk from https://example.invalid/releases\n"));
    EXPECT_EQ(run.log.find("[launcher] dtk is in"), std::string::npos) << run.log;
    EXPECT_TRUE(no_dtk_anywhere());
  }
}

// An empty dtk that an earlier launcher kept is passed over and replaced.
TEST_F(DtkFetchTest, AnEmptyDtkOnDiskIsNotUsed) {
  put_script(bin / "dtk", "");
  put_script(source.folders[0] / "dtk", "");
  use_stand_in("ok");
  ToolPathScope path({bin});
  EXPECT_EQ(kvl::find_dtk(source), u"");
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[launcher] dtk is in " + folder(0) + "/dtk\n"));
  EXPECT_EQ(file_bytes(source.folders[0] / "dtk"), kDtk);
  EXPECT_EQ(kvl::find_dtk(source), kvl::path_text(source.folders[0] / "dtk"));
}

// dtk fetched into the per-user folder (the launcher's own folder cannot be
// written) is found there by the next build, which then needs no network.
TEST_F(DtkFetchTest, DtkInThePerUserFolderIsFoundAgain) {
  use_stand_in("ok");
  put_file(tmp / "launcher" / "tools", "a file where a folder should be");
  ToolPathScope path({bin});
  ASSERT_EQ(fetch().status, 0);
  put_file(tmp / "mode", "fail\n");
  LogRun again = fetch();
  EXPECT_EQ(again.status, 0) << again.log;
  EXPECT_EQ(again.log, "Fetching dtk…\n[launcher] 0%\n\n");
  EXPECT_EQ(file_bytes(tmp / "curl-args").find('\n') + 1, file_bytes(tmp / "curl-args").size());  // one run
  EXPECT_EQ(kvl::find_dtk(source), kvl::path_text(source.folders[1] / "dtk"));

  // The build's own lookup knows the per-user folder too.
  EnvScope env;
  env.set(u"APPDATA", kvl::path_text(tmp / "appdata"));
  const fs::path per_user = kvl::config_dir() / "tools" / "dtk" / "dtk";
  EXPECT_EQ(kvl::find_dtk(), u"");
  put_script(per_user, "#!/bin/sh\n");
  EXPECT_EQ(kvl::find_dtk(), kvl::path_text(per_user));
}

TEST_F(DtkFetchTest, CancelDuringTheFirstDownloadRemovesItsPartAndEndsWith130) {
  use_stand_in("slow");
  ToolPathScope path({bin});
  std::u16string error;
  std::vector<kvl::Task> tasks;
  tasks.push_back({u"Fetching dtk…", [&](kvl::Job& j) {
                     return kvl::ensure_dtk(j, source, &error).empty() ? 1 : 0;
                   }});
  // Cancelled once curl has written its part file.
  LogRun run = run_and_cancel(std::move(tasks), [&](int) { return fs::exists(source.folders[0] / "dtk.part"); });
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(error, u"the download did not work; install dtk from https://example.invalid/releases");
  EXPECT_THAT(run.log, HasSubstr("$ curl -fsSL " + url() + " -o " + folder(1) + "/dtk.part\n"));
  EXPECT_TRUE(no_dtk_anywhere());
}

}  // namespace

namespace {

// A server that answers and then goes silent: the download ends after the
// stall time, so the fetch fails in bounded time with its advice, where it
// used to wait for the server to hang up. One folder and a 1 s stall keep it
// short.
TEST_F(DtkFetchTest, ASilentServerEndsTheFetchInBoundedTime) {
  EnvScope env;
  env.set(u"KVL_ALLOW_LOCAL_HTTP", u"1");
  LocalHttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.pattern_bytes = 1 << 20;
    reply.stall_after = 0;  // the headers, then nothing
    return reply;
  });
  ASSERT_TRUE(server.ok());
  fs::create_symlink("/usr/bin/curl", bin / "curl");
  ToolPathScope path({bin});
  source.url = kvl::utf8_to_wide(server.url("/dtk"));
  source.folders.resize(1);
  source.stall_seconds = 1;

  const auto start = std::chrono::steady_clock::now();
  LogRun run = fetch();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[launcher] the download stalled: less than 1 KiB a second arrived for 1 second, "
                                 "so it was stopped\n"));
  EXPECT_THAT(run.log, HasSubstr("the download did not work; install dtk from https://example.invalid/releases\n"));
  EXPECT_LT(took, std::chrono::seconds(40));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(no_dtk_anywhere());
}

}  // namespace
