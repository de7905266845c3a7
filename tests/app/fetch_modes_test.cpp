// "--fetch-dtk LOG" and "--fetch-tools LOG" run by the built launcher: the log
// file's exact text and the exit code. A copy of the launcher in a temporary
// folder owns its own tools folder; nothing leaves the loopback address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/process.h"
#include "project/dtk_fetch.h"
#include "project/tools_package.h"
#include "kvl_build_settings.h"
#include "../project/fetch_test_util.h"
#include "../project/local_http_server.h"

using ::testing::HasSubstr;
namespace kvl {
namespace {

using test::file_bytes;
using test::ProjectTempDir;

class FetchModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher = tmp / "launcher";
    fs::create_directories(launcher);
    exe = launcher / fs::path(KVL_LAUNCHER_EXE).filename();
    fs::copy_file(KVL_LAUNCHER_EXE, exe);
    env.set(u"APPDATA", path_text(tmp / "appdata"));
  }

  int run(const char16_t* mode) {
    int code = -1;
    bool timed_out = false;
    std::string out;
    EXPECT_TRUE(run_capture(path_text(exe), {mode, path_text(tmp / "log.txt")}, &out, &code, 60000, &timed_out));
    EXPECT_FALSE(timed_out);
    return code;
  }

  std::string log() const { return file_bytes(tmp / "log.txt"); }

  ProjectTempDir tmp;
  test::EnvScope env;
  fs::path launcher, exe;
};

// Stand-in curl: writes a program file's first bytes to its -o target, or
// fails when told to.
std::string stand_in_curl(bool succeed) {
  return std::string("#!/bin/sh\nout=''; prev=''\n"
                     "for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n") +
         (succeed ? "printf '\\177ELF-dtk' > \"$out\"\nexit 0\n" : "echo 'curl: (22) error 404'\nexit 22\n");
}

TEST_F(FetchModesTest, FetchDtkPutsDtkInTheToolsFolderAndExits0) {
  test::put_script(tmp / "bin" / "curl", stand_in_curl(true));
  test::ToolPathScope path({tmp / "bin"});
  EXPECT_EQ(run(u"--fetch-dtk"), 0);
  const std::string target = (launcher / "tools" / "dtk" / "dtk").string();
  EXPECT_EQ(log(), "Fetching dtk…\n[launcher] fetching dtk v1.8.4\n$ curl -fsSL " +
                       wide_to_utf8(dtk_download_url()) + " -o " + target + ".part\n[launcher] dtk is in " +
                       target + "\n[launcher] 0%\n\n");
  EXPECT_EQ(file_bytes(target), "\x7f" "ELF-dtk");

  // Now it is on the tool PATH of the next run, which needs no curl.
  fs::remove(tmp / "bin" / "curl");
  EXPECT_EQ(run(u"--fetch-dtk"), 0);
  EXPECT_EQ(log(), "Fetching dtk…\n[launcher] 0%\n\n");
}

TEST_F(FetchModesTest, FetchDtkThatFailsEverywhereExits1) {
  test::put_script(tmp / "bin" / "curl", stand_in_curl(false));
  test::ToolPathScope path({tmp / "bin"});
  EXPECT_EQ(run(u"--fetch-dtk"), 1);
  const std::string user_target = (tmp / "appdata" / "KazvelLauncher" / "tools" / "dtk" / "dtk.part").string();
  EXPECT_THAT(log(), HasSubstr("$ curl -fsSL " + wide_to_utf8(dtk_download_url()) + " -o " + user_target +
                       "\ncurl: (22) error 404\nthe download did not work; install dtk from " +
                       build::dtk_releases_page + "\n[launcher] 0%\n\n"));
}

// The release address is the build's; a proxy on the loopback address that
// refuses every tunnel keeps the request here.
TEST_F(FetchModesTest, FetchToolsWhoseDownloadFailsExits1) {
  test::LocalHttpServer proxy([](const test::HttpRequest&) {
    test::HttpReply r;
    r.status = 403;
    return r;
  });
  ASSERT_TRUE(proxy.ok());
  const std::u16string address = utf8_to_wide(proxy.url(""));
  for (const char16_t* name : {u"http_proxy", u"https_proxy", u"HTTPS_PROXY", u"all_proxy", u"ALL_PROXY"}) {
    env.set(name, address);
  }
  env.set(u"no_proxy", u"");
  env.set(u"NO_PROXY", u"");
  test::ToolPathScope path({"/usr/bin", "/bin"});
  EXPECT_EQ(run(u"--fetch-tools"), 1);
  const std::string text = log();
  const std::string head = "Downloading the build tools…\n[launcher] " + wide_to_utf8(default_tools_package().url) +
                           "\nthe download did not start: ";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_TRUE(text.size() > head.size() && text.ends_with("\n[launcher] 0%\n\n")) << text;
  EXPECT_FALSE(proxy.requests().empty());
  EXPECT_FALSE(fs::exists(launcher / "tools"));
}

}  // namespace
}  // namespace kvl
