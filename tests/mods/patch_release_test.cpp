// The latest-release lookup: the string finder, curl's arguments through a
// stand-in, and real curl against a server on 127.0.0.1.
#include "mods/patch_release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/text.h"
#include "project/fetch_test_util.h"
#include "project/local_http_server.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// `end` receives the index just past the value's closing quote. It keeps its old value when no
// string is returned, so a caller can tell a found empty string from a miss only by `end`.
TEST(FindJsonString, ValuesEscapesAndPositions) {
  std::size_t end = 99;
  EXPECT_EQ(find_json_string(u"{\"k\" :\n \"a\\\"b\\\\c\\/d\\u0041\"}", u"k", 0, &end), u"a\"b\\c/du0041");
  EXPECT_EQ(end, 26u);
  end = 99;
  // The first "k" holds a number, and the lookup gives up there instead of going on to the later
  // string value.
  EXPECT_EQ(find_json_string(u"{\"k\": 5, \"k\": \"later\"}", u"k", 0, &end), u"");
  EXPECT_EQ(end, 99u);
  // Starting at index 5 begins the search past the only key, which sits at indexes 1 to 3.
  EXPECT_EQ(find_json_string(u"{\"k\": \"x\"}", u"k", 5, &end), u"");
  // A value with no closing quote counts as not found.
  EXPECT_EQ(find_json_string(u"{\"k\": \"cut", u"k", 0, &end), u"");
  EXPECT_EQ(end, 99u);
  // An empty value is found: its quotes sit at 6 and 7, so end becomes 8.
  EXPECT_EQ(find_json_string(u"{\"k\": \"\"}", u"k", 0, &end), u"");
  EXPECT_EQ(end, 8u);
  // A start past the text's end returns empty, and the `end` argument may be left out.
  EXPECT_EQ(find_json_string(u"x", u"k", 50), u"");
}

TEST(ReleaseNames, OnlyPlainNames) {
  for (const char16_t* good : {u"owner", u"my.repo_2-x"}) EXPECT_TRUE(is_release_name(good));
  // Each refused name is empty, is one or two dots, or holds a slash, a space, '?', '#', '=' or a
  // non-ASCII letter.
  for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a b", u"a?x=1", u"a#b", u"-o/x", u"é"}) {
    // The failing name is printed as UTF-8 so the message reads plainly.
    EXPECT_FALSE(is_release_name(bad)) << wide_to_utf8(bad);
  }
  // The patches folder is the project root given, joined with "patches".
  EXPECT_EQ(patches_dir("/root/p"), fs::path("/root/p/patches"));
}

class ReleaseLookup : public testing::Test {
 protected:
  // Only the asset name can vary between queries, and the error texts below quote it as Pack.zip.
  ReleaseQuery query(const std::u16string& asset = u"Pack.zip") {
    return ReleaseQuery{u"pack", u"Pack", u"owner", u"repo", asset, u"vanilla.xdelta"};
  }
  test::TempDir dir_;
  test::EnvScope env_;
};

// The stand-in writes its arguments and answers with a fixed release.
TEST_F(ReleaseLookup, CurlGetsTheFixedArgumentsAndTheGuards) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  // The script stands in for curl. It writes each argument on its own line to dir_/args, takes the
  // word after -o as its output file and writes a fixed release answer there.
  test::put_script(bin / "curl",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir_ / "args").string() +
                       "\"\nfor a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                       "printf '%s' '{\"tag_name\":\"v1.2\",\"html_url\":\"https://h/page\",\"assets\":["
                       "{\"browser_download_url\":\"https:\\/\\/h\\/pack.zip\"},"
                       "{\"browser_download_url\":\"https://h/Pack.zip\"},"
                       "{\"browser_download_url\":\"https://h/x/Pack.zip\"}]}' > \"$out\"\n");
  // With bin as the tool path inside this scope, the lookup finds the script as curl.
  test::ToolPathScope path({bin});
  env_.set(u"KVL_ALLOW_LOCAL_HTTP", u"0");
  const PatchRelease r = fetch_patch_release(query(), u"https://api.example.org");
  EXPECT_EQ(r.error, u"");
  // The leading "v" of "v1.2" is dropped from the tag.
  EXPECT_EQ(r.tag, u"1.2");
  EXPECT_EQ(r.page_url, u"https://h/page");
  // The first asset's address ends in lowercase pack.zip and does not match. Of the two addresses
  // that end in /Pack.zip, the earlier one is taken.
  EXPECT_EQ(r.download_url, u"https://h/Pack.zip");
  EXPECT_EQ(r.asset, u"Pack.zip");
  // The answer goes to a file of the launcher's, held to its cap.
  EXPECT_THAT(test::read_bytes(dir_ / "args"),
            ::testing::StartsWith("-fsSL\n--max-time\n15\n--connect-timeout\n6\n-H\nAccept: application/vnd.github+json\n-A\n"
            "KazvelLauncher\n--proto\n=https\n--proto-redir\n=https\n--max-filesize\n4194304\n"
            "https://api.example.org/repos/owner/repo/releases/latest\n-o\n"));

  // A name that would change the address never reaches curl.
  fs::remove(dir_ / "args");
  // Slashes and dots in the repository would change the API path, so the name is refused before
  // any process starts; the absent args file shows that.
  ReleaseQuery hostile = query();
  hostile.repo = u"repo/../../x";
  EXPECT_EQ(fetch_patch_release(hostile, u"https://api.example.org").error,
            u"the catalog names a repository that is not a plain GitHub name");
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

// With only the empty temporary folder on the tool path, no curl is found.
TEST_F(ReleaseLookup, NoCurl) {
  test::ToolPathScope path({dir_.path()});
  EXPECT_EQ(fetch_patch_release(query(), u"https://x").error,
            u"curl was not found, and the launcher uses it to reach GitHub");
}

// Real curl against a local server: answers with assets, without, with null
// values, cut short, an error status and a download address that is not https.
TEST_F(ReleaseLookup, RealCurlAgainstALocalServer) {
  if (find_curl().empty()) GTEST_SKIP() << "curl is not installed";
  // Setting this variable to "1" lets the lookup use the local server's plain-http address on
  // 127.0.0.1.
  env_.set(u"KVL_ALLOW_LOCAL_HTTP", u"1");
  std::string body;
  int status = 200;
  test::LocalHttpServer server([&](const test::HttpRequest& request) {
    test::HttpReply reply;
    // Only the latest-release path gets the case's status, and any other request gets 404, so a
    // wrong address shows up as a failed lookup.
    reply.status = request.target == "/repos/owner/repo/releases/latest" ? status : 404;
    reply.body = body;
    return reply;
  });
  const std::u16string base = utf8_to_wide(server.url(""));
  // "V2.0" loses its capital V and "vv3" loses only one v. A null download address ends the asset
  // search even though a later asset carries Pack.zip. A null or cut tag, a file: address and a
  // 500 status each give their own error.
  struct Case {
    int status;
    std::string body;
    std::u16string tag, page, url, error;
  } cases[] = {
      {200, R"({"tag_name":"V2.0","html_url":"https://p","assets":[{"browser_download_url":"https://d/Pack.zip"}]})",
       u"2.0", u"https://p", u"https://d/Pack.zip", u""},
      {200, R"({"tag_name":"vv3","html_url":"https://p","assets":[]})", u"v3", u"https://p", u"",
       u"the newest release does not carry Pack.zip"},
      {200, R"({"tag_name":"4","assets":[{"browser_download_url":null},{"browser_download_url":"https://d/Pack.zip"}]})",
       u"4", u"", u"", u"the newest release does not carry Pack.zip"},
      {200, R"({"tag_name":null})", u"", u"", u"", u"the release could not be read from GitHub's answer"},
      {200, R"({"tag_name":"")", u"", u"", u"", u"the release could not be read from GitHub's answer"},
      {200, R"({"tag_name":"1","assets":[{"browser_download_url":"file:///etc/Pack.zip"}]})", u"1", u"", u"",
       u"the newest release's address for Pack.zip is not an https address"},
      {500, "", u"", u"", u"", u"GitHub did not answer; there may be no network connection"},
  };
  for (const Case& c : cases) {
    // The handler's status and body are replaced inside server.change before each lookup.
    server.change([&] {
      status = c.status;
      body = c.body;
    });
    const PatchRelease r = fetch_patch_release(query(), base);
    EXPECT_EQ(r.tag, c.tag) << c.body;
    EXPECT_EQ(r.page_url, c.page) << c.body;
    EXPECT_EQ(r.download_url, c.url) << c.body;
    EXPECT_EQ(r.error, c.error) << c.body;
  }
}

}  // namespace
}  // namespace kvl
