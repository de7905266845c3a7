#include "project/curl_args.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"

namespace kvl {
namespace {

TEST(CurlArgs, HttpsOnlyWithACap) {
  test::EnvGuard guard;
  guard.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  std::vector<std::u16string> want = {u"--proto", u"=https", u"--proto-redir", u"=https",
                                      u"--max-filesize", u"4194304"};
  // 4u << 20 is 4194304, the value expected after --max-filesize.
  EXPECT_EQ(curl_guard_args(4u << 20), want);
}

TEST(CurlArgs, WhichAddressesCurlMayGet) {
  test::EnvGuard guard;
  guard.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  struct Case {
    const char16_t* url;
    bool ok;
  } cases[] = {
      {u"https://example.invalid/a.zip", true},
      {u"http://example.invalid/a.zip", false},
      {u"http://127.0.0.1:8080/a.zip", false},
      {u"file:///etc/passwd", false},
      {u"-o/tmp/x", false},
      {u"https:///etc/passwd", false},
      {u"https://host/a b", false},
      {u"https://host/a\nb", false},
      {u"", false},
  };
  // Streaming the case's index (&c - cases) names the failing row.
  for (const Case& c : cases) EXPECT_EQ(is_download_url(c.url), c.ok) << (&c - cases);
}

TEST(CurlArgs, LocalHttpOnlyWhenTestsAllowIt) {
  test::EnvGuard guard;
  guard.set("KVL_ALLOW_LOCAL_HTTP", "1");
  EXPECT_TRUE(is_download_url(u"http://127.0.0.1:8080/a.zip"));
  EXPECT_FALSE(is_download_url(u"http://127.0.0.2:8080/a.zip"));
  EXPECT_FALSE(is_download_url(u"http://example.invalid/a.zip"));
  // Index 1 is the value after --proto, widened here to allow http.
  EXPECT_EQ(curl_guard_args(1)[1], u"=https,http");
}

}  // namespace
}  // namespace kvl
