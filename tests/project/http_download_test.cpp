// The HTTP download against a server on the loopback address run by the test.
#include "project/http_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "local_http_server.h"

namespace fs = std::filesystem;
using kvl::test::HttpReply;
using kvl::test::HttpRequest;
using kvl::test::LocalHttpServer;

namespace {

// Reads the file's raw bytes; when nothing can be read, the result is an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fills n bytes with i*7+3, cut to a char, so the contents differ from one position to the next:
// bytes 0, 1 and 2 are 3, 10 and 17, and a shifted or truncated copy does not compare equal.
std::string make_body(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

// Each test gets its own empty folder under the temp directory, named by process id and test name,
// so tests and concurrent runs never share an output file.
class HttpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kvl-http-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // remove_all first, so anything left under the same name is gone before the test starts.
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "out.bin";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Wires the shared cancel flag, records every reported percent in progress and clears error, so
  // each call's message is its own; size_without_length is the size expected when the server sends
  // no length.
  bool download(const std::string& url, std::uint64_t size_without_length = kvl::download_size_without_length) {
    kvl::DownloadControl control;
    control.cancelled = &cancel;
    control.on_progress = [this](int p) { progress.push_back(p); };
    control.size_without_length = size_without_length;
    error.clear();
    return kvl::http_download(kvl::utf8_to_wide(url), file, control, &error);
  }

  std::string err() const { return kvl::wide_to_utf8(error); }

  fs::path dir, file;
  std::atomic<bool> cancel{false};
  std::vector<int> progress;
  std::u16string error;
};

// One shared 1000-byte body that route serves and the cases compare against.
const std::string body1000 = make_body(1000);

// Maps the request target to a reply: send_length false leaves out the length, close_after ends
// the connection after that many bytes, declared_length announces a length other than the body's
// size, and any other target gets a 404 with a short body.
HttpReply route(const HttpRequest& r) {
  HttpReply reply;
  const std::string& t = r.target;
  // The query target is matched exactly, percent escape included, so serving it proves the query
  // reaches the server unchanged.
  if (t == "/ok" || t == "/q?x=1&y=a%20b") {
    reply.body = body1000;
  } else if (t == "/nolength") {
    reply.body = body1000;
    reply.send_length = false;
  } else if (t == "/longer") {
    reply.body = make_body(1500);
    reply.send_length = false;
  } else if (t == "/short") {
    reply.body = body1000;
    reply.close_after = 400;
  } else if (t == "/excess") {
    reply.body = make_body(1500);
    reply.declared_length = 1000;
  } else if (t == "/empty") {
    reply.body = "";
  } else {
    reply.status = 404;
    reply.body = "not here";
  }
  return reply;
}

TEST_F(HttpDownloadTest, WholeBodyWithLengthReportsEachPercentOnceUpTo100) {
  LocalHttpServer server(route);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(download(server.url("/ok"))) << err();
  EXPECT_EQ(read_all(file), body1000);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Strictly increasing percents mean no value is reported twice and none goes backwards.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
  ASSERT_EQ(server.requests().size(), 1u);
  // Also checks the user agent header the download sends with its request.
  EXPECT_EQ(server.requests()[0].user_agent, "KazvelLauncher");
}

TEST_F(HttpDownloadTest, QueryIsPartOfTheRequest) {
  LocalHttpServer server(route);
  ASSERT_TRUE(download(server.url("/q?x=1&y=a%20b"))) << err();
  EXPECT_EQ(server.requests().at(0).target, "/q?x=1&y=a%20b");
}

TEST_F(HttpDownloadTest, LargeBodyArrivesInChunksAndProgressIsMonotonic) {
  // 5*65536+123 = 327803 bytes, more than five 64 KiB reads, so at least two progress reports must
  // come before 100.
  const std::string big = make_body(5 * 65536 + 123);
  LocalHttpServer server([&](const HttpRequest&) {
    HttpReply r;
    r.body = big;
    return r;
  });
  ASSERT_TRUE(download(server.url("/big"))) << err();
  EXPECT_EQ(read_all(file), big);
  EXPECT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), 100);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
}

TEST_F(HttpDownloadTest, FailuresGiveTheirTextAndLeaveTheFileAsTheyShould) {
  LocalHttpServer server(route);
  struct Case {
    std::string url;
    std::uint64_t size_without_length;
    std::string error;     // exact, or prefix when it ends with "*"
    std::optional<std::string> file;  // expected content; none: the old content stays
  };
  // Rows: /nolength succeeds when 1000 bytes are expected but fails against the default size while
  // keeping the bytes; 404 and unusable addresses leave "old"; /short keeps the 400 bytes that
  // came; /empty leaves an empty file.
  const Case cases[] = {
      {server.url("/nolength"), 1000, "", body1000},
      {server.url("/nolength"), kvl::download_size_without_length,
       "the download is 1000 bytes, not 164972090", body1000},
      {server.url("/missing"), 1000, "the server answered 404 for " + server.url("/missing"), std::nullopt},
      {server.url("/short"), 1000, "the download stopped early: *", body1000.substr(0, 400)},
      // Bytes past the declared length are not part of the answer.
      {server.url("/excess"), 1000, "", body1000},
      {server.url("/empty"), 1000, "the download is 0 bytes, not 1000", std::string()},
      {"no address at all", 1000, "cannot read the download address: no address at all", std::nullopt},
      {"file:///etc/passwd", 1000, "cannot read the download address: file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    {
      // The inner scope closes the stream, so "old" is on disk before the download opens the file.
      std::ofstream(file, std::ios::binary) << "old";
    }
    bool ok = download(c.url, c.size_without_length);
    EXPECT_EQ(ok, c.error.empty());
    // A trailing "*" means a prefix match, and the message must be longer than the prefix, so some
    // detail follows the colon.
    if (!c.error.empty() && c.error.back() == '*') {
      EXPECT_EQ(err().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << err();
      EXPECT_GT(err().size(), c.error.size());
    } else {
      EXPECT_EQ(err(), c.error);
    }
    // value_or maps "no expected content" to the "old" written before the download.
    EXPECT_EQ(read_all(file), c.file.value_or("old"));
  }
}

TEST_F(HttpDownloadTest, BodyBeyondTheExpectedTotalPassesHundredPercentAndFails) {
  LocalHttpServer server(route);
  // 1500 bytes arrive against 1000 expected, so progress reaches 1500*100/1000 = 150, and the file
  // keeps all 1500 bytes even though the call fails.
  EXPECT_FALSE(download(server.url("/longer"), 1000));
  EXPECT_EQ(err(), "the download is 1500 bytes, not 1000");
  EXPECT_EQ(read_all(file), make_body(1500));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 150);
}

// The cap holds as the bytes arrive: a body without a length that would not
// end, or a length past the cap, stops the download and leaves no file.
TEST_F(HttpDownloadTest, BodyPastTheCapIsStoppedAndRemoved) {
  LocalHttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    // 64ull << 30 is 64 GiB of generated bytes, far past any cap; only /announced sends a length.
    reply.pattern_bytes = 64ull << 30;
    reply.send_length = r.target == "/announced";
    return reply;
  });
  for (const char* target : {"/endless", "/announced"}) {
    SCOPED_TRACE(target);
    kvl::DownloadControl control;
    control.cancelled = &cancel;
    // 4u << 20 = 4194304 bytes, which the message shows as 4 MiB.
    control.max_bytes = 4u << 20;
    error.clear();
    EXPECT_FALSE(kvl::http_download(kvl::utf8_to_wide(server.url(target)), file, control, &error));
    EXPECT_EQ(err(), "the download is larger than its limit of 4 MiB, so it was stopped");
    // Unlike a size mismatch, going past the cap removes the file.
    EXPECT_FALSE(fs::exists(file));
  }
  // The default cap is at least twice the size expected when no length is sent.
  EXPECT_GE(kvl::download_max_bytes, 2 * kvl::download_size_without_length);
}

TEST_F(HttpDownloadTest, RedirectToAnotherHostAndPortIsFollowed) {
  LocalHttpServer target([](const HttpRequest&) {
    HttpReply r;
    r.body = "from the second host";
    return r;
  }, "127.0.0.2");
  // Some systems cannot bind that address; the test is then skipped, not failed.
  if (!target.ok()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  LocalHttpServer first([&](const HttpRequest&) {
    HttpReply r;
    r.status = 302;
    r.body = "moved";
    // The location carries a path and a query, and the second server must receive both as they
    // are.
    r.location = target.url("/final?v=1");
    return r;
  });
  ASSERT_TRUE(download(first.url("/start"))) << err();
  EXPECT_EQ(read_all(file), "from the second host");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0].target, "/final?v=1");
  EXPECT_EQ(target.requests()[0].user_agent, "KazvelLauncher");
}

TEST_F(HttpDownloadTest, RedirectToAnotherSchemeIsRefused) {
  LocalHttpServer first([&](const HttpRequest&) {
    HttpReply r;
    r.status = 302;
    r.location = "file:///etc/passwd";
    return r;
  });
  // A redirect to a file: URL fails before any body, so no file is created.
  EXPECT_FALSE(download(first.url("/start")));
  EXPECT_EQ(err().rfind("the download did not start: ", 0), 0u) << err();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(HttpDownloadTest, ClosedPortCannotBeReached) {
  // A port bound but not listening refuses connections, and stays ours while
  // other tests running meanwhile are given ports of their own.
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  // Port 0 lets the system choose a free port, and getsockname reads back which one; with no
  // listen, connecting to it is refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_FALSE(download("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"));
  ::close(held);
  // The error is checked after closing, since it is text already stored in error.
  EXPECT_EQ(err().rfind("cannot reach 127.0.0.1: ", 0), 0u) << err();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(HttpDownloadTest, UnwritableFileIsNamed) {
  LocalHttpServer server(route);
  // A folder at the output path makes opening the file for writing fail, and the message names
  // that path.
  fs::create_directories(file);  // a folder where the file should go
  EXPECT_FALSE(download(server.url("/ok")));
  EXPECT_EQ(err(), "cannot write " + file.string());
}

TEST_F(HttpDownloadTest, CancelBetweenChunksKeepsWhatArrived) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpReply r;
    // 64 MiB sent with a 5 ms delay per chunk leaves time to cancel in the middle of the body.
    r.pattern_bytes = 64ull << 20;
    r.chunk_delay_ms = 5;
    return r;
  });
  kvl::DownloadControl control;
  control.cancelled = &cancel;
  std::uint64_t size_when_cancelled = 0;
  control.on_progress = [&](int p) {
    // Cancels at the first report of 2 percent or more and records the file size then; the !cancel
    // check makes this happen once.
    if (p >= 2 && !cancel) {
      cancel = true;
      size_when_cancelled = fs::file_size(file);
    }
  };
  EXPECT_FALSE(kvl::http_download(kvl::utf8_to_wide(server.url("/big")), file, control, &error));
  EXPECT_EQ(err(), "cancelled");
  // At most the chunk in flight was written after the flag went up.
  std::uint64_t size = fs::file_size(file);
  // (64ull << 20) / 50 = 1342177 bytes, the 2 percent already written when the cancel came.
  EXPECT_GE(size, (64ull << 20) / 50);
  EXPECT_LT(size, 64ull << 20);
  // Allows two 65536-byte chunks past the size seen when the flag went up.
  EXPECT_LE(size, size_when_cancelled + 65536 + 65536);
}

TEST_F(HttpDownloadTest, CancelWhileTheServerStallsEndsPromptly) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpReply r;
    r.body = make_body(100000);
    // The server sends the first 1000 bytes of the 100000 and then sends nothing more.
    r.stall_after = 1000;
    return r;
  });
  // The cancel comes once the first 1000 bytes are in and the server has
  // gone silent, so the download is waiting on the network when it comes.
  std::atomic<bool> all_sent_arrived{false}, finished{false};
  std::chrono::steady_clock::time_point cancelled_at{};
  std::thread canceller([&] {
    // Polls every 5 ms, up to 6000 times (30 s), for the first progress report or the end of the
    // download.
    for (int i = 0; i < 6000 && !all_sent_arrived && !finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // If the download ended on its own, no cancel is sent and cancelled_at keeps its default.
    if (finished) return;
    // A further 100 ms so the download is blocked waiting on the network when the flag goes up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  kvl::DownloadControl control;
  control.cancelled = &cancel;
  // 1 percent of 100000 bytes is 1000, exactly what the server sends before it stalls.
  control.on_progress = [&](int p) { all_sent_arrived = all_sent_arrived || p >= 1; };
  EXPECT_FALSE(kvl::http_download(kvl::utf8_to_wide(server.url("/stall")), file, control, &error));
  const auto ended_at = std::chrono::steady_clock::now();
  // finished is set after ended_at is taken, so the canceller stops waiting, and join comes before
  // cancelled_at is read.
  finished = true;
  canceller.join();
  EXPECT_TRUE(all_sent_arrived);
  EXPECT_EQ(err(), "cancelled");
  // The server would hold the connection silent for as long as it runs.
  EXPECT_LT(ended_at - cancelled_at, std::chrono::seconds(5));
  // The 1000 bytes that arrived stay in the file after the cancel.
  EXPECT_EQ(read_all(file), make_body(100000).substr(0, 1000));
}

TEST_F(HttpDownloadTest, CancelBeforeTheAnswerLeavesNoFile) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpReply r;
    r.body = "x";
    r.stall_after = 0;
    return r;
  });
  // Cancelled once the server has the request and holds the body back.
  std::thread canceller([&] {
    // Waits, up to 30 s, until the server has recorded the request, so the cancel comes while the
    // download waits for the answer.
    for (int i = 0; i < 6000 && server.requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  EXPECT_FALSE(download(server.url("/silent")));
  canceller.join();
  EXPECT_EQ(err(), "cancelled");
  // A cancel before any body arrives leaves no file at all.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
