// The version rule, the answer scanner, the asset choice and the lookup
// itself with real curl against a server on 127.0.0.1.
#include "settings/release_lookup.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "project/local_http_server.h"
#include "settings/version_rule.h"
#include "support/env_guard.h"

namespace kvl {
namespace {

using V = std::vector<std::int32_t>;

// Parts are runs of digits split by any other character, and reading stops at '-' or '+', so "-5"
// gives none. Each part keeps at most six digits: "3456789" becomes 345678.
TEST(VersionRule, Numbers) {
  EXPECT_EQ(parse_version(u"1.10.2"), (V{1, 10, 2}));
  EXPECT_EQ(parse_version(u"2024.05"), (V{2024, 5}));
  EXPECT_EQ(parse_version(u"1.8.0-rc1"), (V{1, 8, 0}));
  EXPECT_EQ(parse_version(u"1.8.0+build7"), (V{1, 8, 0}));
  EXPECT_EQ(parse_version(u"1.2.3456789"), (V{1, 2, 345678}));
  EXPECT_EQ(parse_version(u"10000000"), (V{100000}));
  EXPECT_EQ(parse_version(u"-5"), V{});
  EXPECT_EQ(parse_version(u"a1b22c333"), (V{1, 22, 333}));
  EXPECT_EQ(parse_version(u"nightly"), V{});
}

// Parts are compared as numbers, so 1.10.0 beats 1.7.2. A missing part counts as zero: "1.7" is
// not newer than 1.7.2, nor "0.0" than "", but "0.1" is. "2024-01-05" reads as {2024} and beats 1.
// A tag with no digits is never newer.
TEST(VersionRule, NewerThanOwnVersion) {
  struct Case {
    const char16_t* tag;
    bool newer;
  } cases[] = {{u"1.8.0", true},     {u"1.7.2", false},   {u"1.7.2-rc1", false}, {u"1.7.2+build5", false},
               {u"1.7", false},      {u"1.7.2.1", true},  {u"1.10.0", true},     {u"2024-01-05", true},
               {u"nightly", false},  {u"1.6.0", false}};
  // The tag is printed in UTF-8 so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(is_newer(c.tag, u"1.7.2"), c.newer) << wide_to_utf8(c.tag);
  EXPECT_TRUE(is_newer(u"1", u"0.9"));
  EXPECT_FALSE(is_newer(u"0.0", u""));
  EXPECT_TRUE(is_newer(u"0.1", u""));
}

TEST(ReleaseScanner, StringsAfterKeys) {
  std::size_t end = 99;
  EXPECT_EQ(json_string_after(u"{\"a\" : \t\"x\\\"y\\\\z\\n\"}", u"a", 0, &end), u"x\"y\\zn");
  EXPECT_EQ(end, 19u);
  end = 7;
  // An unclosed string is a miss. So is a null value, and no later match of the key is read after
  // it.
  EXPECT_EQ(json_string_after(u"{\"a\": \"runs on", u"a", 0, &end), u"");
  EXPECT_EQ(json_string_after(u"{\"a\": null, \"a\": \"later\"}", u"a", 0, &end), u"");
  EXPECT_EQ(end, 7u);  // misses leave it alone
  // An empty string is a hit: its closing quote is at 7, so end becomes 8.
  EXPECT_EQ(json_string_after(u"{\"a\": \"\"}", u"a", 0, &end), u"");
  EXPECT_EQ(end, 8u);
  EXPECT_EQ(json_string_after(u"{\"b\": \"1\", \"a\": \"2\"}", u"a", 0), u"2");
  EXPECT_EQ(json_string_after(u"\"a\": \"\\u0041\"", u"a", 0), u"u0041");
}

// The tag goes in raw, so a test can pass null or a quoted string. `extra_asset` is a whole JSON
// object placed after the URL assets.
std::u16string answer(const std::u16string& tag, const std::vector<std::u16string>& urls,
                      const std::u16string& extra_asset = u"") {
  std::u16string assets;
  for (const auto& u : urls) {
    if (!assets.empty()) assets += u",";
    assets += u"{\"name\":\"x\",\"browser_download_url\":\"" + u + u"\"}";
  }
  if (!extra_asset.empty()) assets += (assets.empty() ? u"" : u",") + extra_asset;
  return u"{\"html_url\":\"https://example.invalid/releases/tag/v1.8.0\",\"tag_name\":" + tag +
         u",\"assets\":[" + assets + u"]}";
}

TEST(ReleaseAnswer, AssetChoice) {
  const std::u16string base = u"https://example.invalid/d/";
  // A leading "v" is dropped from the tag. Of the six names, only the one that matches the
  // platform, the launcher's name and .tar.xz is chosen.
  ReleaseInfo r = parse_release(answer(u"\"v1.8.0\"", {base + u"KazvelLauncher-linux-x64-v1.8.0.zip",
                                                       base + u"KazvelLauncher-lean-linux-x64-v1.8.0.tar.xz",
                                                       base + u"KazvelLauncher-tools-linux-x64-v1.8.0.tar.xz",
                                                       base + u"other-linux.tar.xz",
                                                       base + u"KazvelLauncher-linux-x64-v1.8.0.tar.xz",
                                                       base + u"KazvelLauncher-windows-x64-v1.8.0.zip"}),
                                u"linux");
  EXPECT_EQ(r.tag, u"1.8.0");
  EXPECT_EQ(r.page_url, u"https://example.invalid/releases/tag/v1.8.0");
  EXPECT_EQ(r.asset_name, u"KazvelLauncher-linux-x64-v1.8.0.tar.xz");  // scores 3 over other-linux's 0
  EXPECT_EQ(r.download_url, base + r.asset_name);

  // Neither name carries the launcher's name; the first one listed is chosen.
  r = parse_release(answer(u"\"1.8.0\"", {base + u"other-windows.zip", base + u"misc-windows.zip"}), u"windows");
  EXPECT_EQ(r.asset_name, u"other-windows.zip");
  // Without a slash, the whole URL serves as the asset name.
  r = parse_release(answer(u"\"1.8.0\"", {u"KAZVEL-LINUX-X64.TAR.XZ"}), u"linux");
  EXPECT_EQ(r.asset_name, u"KAZVEL-LINUX-X64.TAR.XZ");  // no "/": its own name, capitals kept
  EXPECT_EQ(r.download_url, u"KAZVEL-LINUX-X64.TAR.XZ");
  // A null address ends the list: the later asset is never seen.
  r = parse_release(u"{\"tag_name\":\"1.8.0\",\"assets\":[{\"browser_download_url\":null},"
                    u"{\"browser_download_url\":\"https://e.invalid/a-linux.tar.xz\"}]}",
                    u"linux");
  EXPECT_EQ(r.download_url, u"");
  EXPECT_EQ(r.tag, u"1.8.0");
}

TEST(ReleaseAnswer, HostileTagsAndTheChecksumSource) {
  // A tag becomes a folder name and may be stored in settings.ini.
  EXPECT_EQ(parse_release(answer(u"\"v1.8.0\\n\\r[x]/../y\"", {}), u"linux").tag, u"1.8.0nrx..y");
  // A tag left with only dots, or with nothing once "v" is gone, comes back empty. So does a null
  // tag.
  EXPECT_EQ(parse_release(answer(u"\"v..\"", {}), u"linux").tag, u"");
  EXPECT_EQ(parse_release(answer(u"\"v\"", {}), u"linux").tag, u"");
  EXPECT_EQ(parse_release(answer(u"null", {}), u"linux").tag, u"");
  // Spaces, slashes, backslashes, colons and non-ASCII letters are dropped. A lone "." gives an
  // empty name.
  EXPECT_EQ(release_safe_name(u"a b/c\\d:e\u00e9.tar.xz"), u"abcde.tar.xz");
  EXPECT_EQ(release_safe_name(u"."), u"");

  const std::u16string url = u"https://e.invalid/d/KazvelLauncher-linux-x64.tar.xz";
  const std::u16string digest(64, u'A');
  std::u16string a =
      answer(u"\"1.8.0\"", {}, u"{\"browser_download_url\":\"" + url + u"\",\"digest\":\"sha256:" + digest + u"\"}");
  // A "sha256:" digest on the chosen asset is used, lowercased, and no checksum URL is set.
  ReleaseChecksum sum = parse_release_checksum(a, parse_release(a, u"linux"));
  EXPECT_EQ(sum.sha256, std::u16string(64, u'a'));
  EXPECT_EQ(sum.url, u"");
  // A digest of another kind is ignored, and the asset named like the download plus ".sha256"
  // becomes the source.
  a = answer(u"\"1.8.0\"", {url, url + u".sha256"}, u"{\"browser_download_url\":\"" + url + u"\",\"digest\":\"md5:00\"}");
  sum = parse_release_checksum(a, parse_release(a, u"linux"));
  EXPECT_EQ(sum.sha256, u"");
  EXPECT_EQ(sum.url, url + u".sha256");
  // With neither a digest nor a .sha256 asset, there is no checksum source at all.
  EXPECT_TRUE(parse_release_checksum(answer(u"\"1.8.0\"", {url}), parse_release(a, u"linux")).empty());
}

// Real curl against a loopback server standing in for the GitHub API.
class Lookup : public ::testing::Test {
 protected:
  // Without this variable, plain http to the loopback server is refused, as the LookupAddress test
  // shows.
  void SetUp() override { env.set("KVL_ALLOW_LOCAL_HTTP", "1"); }
  // The server lives only for this call and records the request in `seen` for the checks.
  ReleaseCheck fetch(const std::string& body, int status = 200, const std::u16string& version = u"1.7.2") {
    test::LocalHttpServer server([&](const test::HttpRequest& req) {
      seen = req;
      test::HttpReply reply;
      reply.status = status;
      reply.body = body;
      return reply;
    });
    // The fields are the server's base URL, the owner/name pair, the launcher's own version and
    // its platform.
    ReleaseSource source{utf8_to_wide(server.url("")), u"owner/name", version, u"linux"};
    return fetch_latest_release(source);
  }
  test::EnvGuard env;
  test::HttpRequest seen;
};

TEST_F(Lookup, NewerOlderAndUnreadableAnswers) {
  ReleaseCheck c = fetch(R"({"tag_name": "v1.8.0", "html_url": "https://e.invalid/r",
    "assets": [{"browser_download_url": "https://e.invalid/KazvelLauncher-linux-x64-v1.8.0.tar.xz"}]})");
  // Status 2 means a newer release, 1 a release that is not newer, and 0 a failure with `error`
  // set.
  EXPECT_EQ(c.status, 2) << wide_to_utf8(c.error);
  EXPECT_EQ(seen.target, "/repos/owner/name/releases/latest");
  EXPECT_EQ(seen.user_agent, "KazvelLauncher/1.7.2");
  EXPECT_EQ(c.release.asset_name, u"KazvelLauncher-linux-x64-v1.8.0.tar.xz");

  // With null assets, the release is still read; only the download URL stays empty.
  c = fetch(R"({"tag_name": "1.6.0", "assets": null})");
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.release.download_url, u"");

  // An empty body, a null tag, and tags that clean to nothing all fail the same way.
  for (const char* body : {"", R"({"tag_name": null})", R"({"tag_name": "v"})", R"({"tag_name": "v/ /"})"}) {
    c = fetch(body);
    EXPECT_EQ(c.status, 0) << body;
    EXPECT_EQ(c.error, u"the release could not be read from GitHub's answer");
  }
  // A 404 is reported as no answer at all.
  c = fetch("{}", 404);
  EXPECT_EQ(c.error, u"GitHub did not answer; there may be no network connection");
  // Own version 0.0.0 is refused before the answer matters.
  c = fetch("{}", 200, u"0.0.0");
  EXPECT_EQ(c.error, u"this build has no released version");
}

// The check runs silently at start-up: curl's own error lines must not reach
// the terminal the launcher was started from.
TEST_F(Lookup, CurlsErrorsStayOffTheTerminal) {
  ::testing::internal::CaptureStderr();
  const ReleaseCheck c = fetch("{}", 404);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.error, u"GitHub did not answer; there may be no network connection");
  EXPECT_EQ(printed, "");
}

// An answer of unannounced length is not read past its cap.
TEST_F(Lookup, EndlessAnswerIsCut) {
  test::LocalHttpServer server([](const test::HttpRequest&) {
    test::HttpReply reply;
    // That is 64 GiB sent without a length, far past the 4 MiB cap, so the read must stop at the
    // cap.
    reply.pattern_bytes = 64ull << 30;
    reply.send_length = false;
    return reply;
  });
  const ReleaseCheck c = fetch_latest_release({utf8_to_wide(server.url("")), u"owner/name", u"1.7.2", u"linux"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.error, u"GitHub's answer is larger than its limit of 4 MiB, so it was not read");
}

TEST(LookupAddress, OnlyHttpsUnlessLocalIsAllowed) {
  test::EnvGuard env;
  // std::nullopt removes the variable for this test.
  env.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  ReleaseCheck c = fetch_latest_release({u"http://127.0.0.1:9", u"o/n", u"1.7.2", u"linux"});
  EXPECT_EQ(c.status, 0);
  // Port 9 over plain http: the refusal reads the same as a missing network.
  EXPECT_EQ(c.error, u"GitHub did not answer; there may be no network connection");
}

}  // namespace
}  // namespace kvl
