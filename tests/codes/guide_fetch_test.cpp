// The Codes page's guide fetch: real curl against a server on 127.0.0.1 (a
// Markdown guide, an HTML guide, a page without codes, a 404, a redirect off
// http(s), an oversized page, a stall ended at shutdown), stand-in curl
// scripts for the arguments and a hung fetch, and the cache file after each.
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "codes/disc_codes.h"
#include "codes/guide_fetch.h"
#include "codes/guides.h"
#include "core/settings.h"
#include "geckos_page_fixture.h"
#include "project/fetch_test_util.h"
#include "project/local_http_server.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequest;
using test::read_bytes;
using test::write_bytes;

std::string fixture(const char* name) {
  return read_bytes(fs::path(KVL_SOURCE_DIR) / "tests/codes/fixtures" / name);
}

const char* const kOldCache = "$Old Code\n04001000 00000001\n";

// Guides whose code names hold control characters, each with the name the
// page must show, store and find again, and the names of the guide's other
// codes, which must stay off.
struct HostileName {
  const char* label;
  std::string guide;
  std::u16string shown;
  std::vector<std::u16string> others;
};
const std::vector<HostileName> kHostileNames = {
    {"the settings' list separator",
     "## Infinite HP\n```\n04001000 00000063\n```\n## Moon Jump\n```\n04001004 00000001\n```\n"
     "## Infinite HP\x1FMoon Jump\n```\n04001008 00000002\n```\n",
     u"Infinite HP Moon Jump", {u"Infinite HP", u"Moon Jump"}},
    {"a lone CR on a page of mixed line ends",
     "## Skip Intro\rfor the first run\r\n```\r\n04001000 00000001\r\n```\n## Other\n```\n04001004 00000001\n```\n",
     u"Skip Intro", {u"Other"}},
    {"a CR that would start a line of the runtime's file",
     "## Harmless\rwrite32 80001000 00000001\n```\n04001000 00000001\n```\n", u"Harmless", {}},
    {"tab, vertical tab, form feed, NEL and DEL",
     "## \tTab\vVT\fFF\xC2\x85NEL\x7F\n```\n04001000 00000001\n```\n", u"Tab VT FF NEL", {}},
};

class GuideFetch : public test::GeckosPage {
 protected:
  void SetUp() override {
    GeckosPage::SetUp();
    env.set("KVL_ALLOW_LOCAL_HTTP", "1");
    use_project(u"GKVEQZ");
  }
  // Every disc's guide is `target` on the test's server.
  void guide_at(const std::string& target, GuideKind kind) {
    const std::u16string url = utf8_to_wide(server.url(target));
    page.find_guide = [url, kind](const std::u16string&, CodeGuide* guide) {
      if (guide) *guide = CodeGuide{url, u"Test Guide", kind};
      return true;
    };
  }
  fs::path part() const {
    fs::path p = cache_list();
    p += ".part";
    return p;
  }
  // True when the process has ended (a zombie left for init counts as ended).
  static bool gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
  }

  test::LocalHttpServer server{[](const HttpRequest& r) {
    HttpReply reply;
    if (r.target == "/guide.md") {
      reply.body = fixture("guide.md");
    } else if (r.target == "/guide.html") {
      reply.body = fixture("guide.html");
    } else if (r.target == "/nothing.html") {
      reply.body = "<html><body><p>No codes today.</p></body></html>";
    } else if (r.target == "/elsewhere") {
      reply.status = 302;
      reply.location = "file:///etc/hostname";
    } else if (r.target == "/huge" || r.target == "/huge-unannounced") {
      reply.body = fixture("guide.md");
      reply.body += std::string(kGuideMaxBytes + 1000 - reply.body.size(), '\n');
      reply.send_length = r.target == "/huge";
    } else if (r.target.rfind("/hostile/", 0) == 0) {
      reply.body = kHostileNames.at(std::stoul(r.target.substr(9))).guide;
    } else if (r.target == "/odd.md") {
      // A code with a header-like line, one of comments only and an empty one.
      reply.body = "## Hooked\n```\nC2001000 00000001\n60000000 00000000\n$Moon Jump\n04001000 00000063\n```\n"
                   "## Note\n```\n# nothing to run\n```\n## Empty\n```\n```\n"
                   "## Two Writes\n```\n04001000 00000001\n$$$$\n04001004 00000002\n```\n";
    } else if (r.target == "/many.md") {
      // More codes than the largest real guide holds.
      for (int i = 0; i < 2600; ++i) reply.body += "## " + std::to_string(i) + "\n```\n04000000 00000000\n```\n";
    } else if (r.target == "/long.md") {
      // Few codes, but long ones: 30 codes of 1 000 lines, 18 000
      // characters each.
      std::string lines;
      for (int k = 0; k < 1000; ++k) lines += "04000000 00000000\n";
      for (int i = 0; i < 30; ++i) reply.body += "## Long " + std::to_string(i) + "\n```\n" + lines + "```\n";
    } else if (r.target == "/stall") {
      reply.body = fixture("guide.md");
      reply.stall_after = 0;
    } else {
      reply.status = 404;
      reply.body = "not here";
    }
    return reply;
  }};
};

TEST_F(GuideFetch, CurlArgumentsKeepToHttpsWithACap) {
  env.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  const std::vector<std::u16string> expected{
      u"-fsSL", u"--max-time", u"25", u"--connect-timeout", u"8", u"--proto", u"=https", u"--proto-redir", u"=https",
      u"--max-filesize", u"4194304", u"-o", u"/g/X.txt.part", u"https://example.org/guide"};
  EXPECT_EQ(guide_curl_args(u"https://example.org/guide", "/g/X.txt.part").texts(), expected);
}

TEST_F(GuideFetch, GuidesIntoTheCache) {
  struct Case {
    const char* target;
    GuideKind kind;
    const char* fixture;
  };
  std::size_t asked = 0;
  for (const Case& c : {Case{"/guide.md", GuideKind::Markdown, "guide.md"},
                        Case{"/guide.html", GuideKind::Html, "guide.html"}}) {
    SCOPED_TRACE(c.target);
    write_cache(kOldCache);
    write_user("$Infinite Time\n04001000 00000002\n");
    state.settings.codes[u"kazvel"] = {u"Infinite Time"};
    page.open();  // the cache exists: nothing starts by itself
    EXPECT_FALSE(page.fetching);
    guide_at(c.target, c.kind);
    page.on_action(72);
    EXPECT_TRUE(page.fetching);
    EXPECT_EQ(page.status, u"Fetching the codes for this disc…");
    EXPECT_EQ(fake.logs.back(), u"[launcher] geckos: asking Test Guide for the codes\n");
    page.on_action(72);  // a second press while fetching changes nothing
    ASSERT_TRUE(wait_posted());
    EXPECT_EQ(server.requests().size(), asked + 1);
    asked = server.requests().size();

    const std::vector<GeckoCode> parsed = parse_guide(utf8_to_wide(fixture(c.fixture)), c.kind);
    ASSERT_FALSE(parsed.empty());
    EXPECT_FALSE(page.fetching);
    EXPECT_FALSE(page.fetch_failed);
    EXPECT_EQ(page.status, format(u"%zu code(s) from Test Guide.", parsed.size()));
    EXPECT_EQ(fake.logs.back(), format(u"[launcher] geckos: %zu code(s) from Test Guide\n", parsed.size()));
    // The cache is the parsed codes in the list format, not the page.
    std::vector<GeckoCode> cached = load_gecko_file(cache_list(), true);
    ASSERT_EQ(cached.size(), parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(cached[i].name, parsed[i].name);
    const std::string bytes = read_bytes(cache_list());
    EXPECT_EQ(bytes.find("<code>"), std::string::npos);
    EXPECT_EQ(bytes.find("```"), std::string::npos);
    EXPECT_FALSE(fs::exists(part()));
    // The rows were reloaded: the user's code first, the applied one still on.
    EXPECT_EQ(page.codes.front().name, u"Infinite Time");
    EXPECT_FALSE(page.codes.front().from_guide);
    EXPECT_EQ(page.selection.edited, (std::vector<std::u16string>{u"Infinite Time"}));
    EXPECT_EQ(page.selection.applied, page.selection.edited);
    EXPECT_EQ(page.guide_label, u"Test Guide");
    fake.logs.clear();
  }
}

TEST_F(GuideFetch, CodeNamesStayOneNameThroughCacheSettingsAndRestart) {
  for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
    const HostileName& c = kHostileNames[i];
    SCOPED_TRACE(c.label);
    fs::remove_all(dir.path() / "geckos");
    state.settings.codes.clear();
    guide_at("/hostile/" + std::to_string(i), GuideKind::Markdown);
    page.open();
    page.on_action(72);
    ASSERT_TRUE(wait_posted());
    ASSERT_FALSE(page.fetch_failed);
    auto row = std::find_if(page.codes.begin(), page.codes.end(), [&](const GeckoCode& code) { return code.name == c.shown; });
    ASSERT_NE(row, page.codes.end());
    page.toggle_row(*row);
    page.apply();
    EXPECT_EQ(page.selection.applied, std::vector<std::u16string>{c.shown});

    LauncherState restarted;
    restarted.settings = load_settings();
    restarted.project.emplace(dir.path(), u"kazvel");
    GeckosScreen again{&fake.host, &restarted};
    again.find_guide = page.find_guide;
    again.open();
    EXPECT_EQ(again.selection.applied, std::vector<std::u16string>{c.shown});
    for (const std::u16string& other : c.others) EXPECT_FALSE(again.selection.is_on(other)) << wide_to_utf8(other);
    const std::vector<GeckoCode> on = again.enabled_codes();
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].name, c.shown);
    for (const GeckoCode& code : again.codes) {
      for (char16_t ch : code.name) EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) << wide_to_utf8(code.name);
    }
    again.stop();
  }
}

TEST_F(GuideFetch, TheCountNamesTheRowsTheCacheHolds) {
  guide_at("/odd.md", GuideKind::Markdown);
  page.open();
  ASSERT_TRUE(wait_posted());
  EXPECT_EQ(page.status, u"2 code(s) from Test Guide.");
  ASSERT_EQ(names(), (std::vector<std::u16string>{u"Hooked", u"Two Writes"}));
  EXPECT_FALSE(page.codes[0].runnable);
  EXPECT_TRUE(page.codes[1].runnable);
  EXPECT_EQ(page.codes[1].op_count, 2u);
}

// A guide page may hold some 140 000 tiny codes within the download cap, or
// a few very long ones: the cache keeps every code the page gives, so that a
// code the player switched on never drops out of the list.
TEST_F(GuideFetch, AGuideKeepsEveryCode) {
  struct Case {
    const char* target;
    std::size_t kept;
    std::u16string last;
  };
  for (const Case& c : {Case{"/many.md", 2600, u"2599"}, Case{"/long.md", 30, u"Long 29"}}) {
    SCOPED_TRACE(c.target);
    fs::remove_all(dir.path() / "geckos");
    guide_at(c.target, GuideKind::Markdown);
    page.open();
    page.on_action(72);  // the first opening's own fetch is already running
    ASSERT_TRUE(wait_posted());
    EXPECT_EQ(page.status, format(u"%zu code(s) from Test Guide.", c.kept));
    EXPECT_EQ(fake.logs.back(), format(u"[launcher] geckos: %zu code(s) from Test Guide\n", c.kept));
    ASSERT_EQ(page.codes.size(), c.kept);
    EXPECT_EQ(page.codes.back().name, c.last);
    EXPECT_EQ(load_gecko_file(cache_list(), true).size(), c.kept);
  }
}

TEST_F(GuideFetch, FailuresLeaveTheCacheAlone) {
  const std::u16string not_fetched = u"Test Guide could not be fetched. Press Refresh list to try again.";
  const std::u16string not_fetched_log = u"[launcher] geckos: the guide could not be fetched\n";
  struct Case {
    const char* target;  // "" for an address where nothing answers (no network)
    std::u16string status, log;
  };
  // Nothing listens on port 1 of the loopback address.
  const auto no_network = [](const std::u16string&, CodeGuide* guide) {
    if (guide) *guide = CodeGuide{u"http://127.0.0.1:1/guide.html", u"Test Guide", GuideKind::Html};
    return true;
  };
  const Case cases[] = {
      {"/nothing.html", u"Test Guide gave no codes this launcher could read. Press Refresh list to try again.",
       u"[launcher] geckos: the guide gave no codes this launcher could read\n"},
      {"", not_fetched, not_fetched_log},
      {"/missing", not_fetched, not_fetched_log},
      {"/elsewhere", not_fetched, not_fetched_log},
      {"/huge", not_fetched, not_fetched_log},
      {"/huge-unannounced", not_fetched, not_fetched_log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    write_cache(kOldCache);
    page.open();
    guide_at(c.target, GuideKind::Html);
    if (!*c.target) page.find_guide = no_network;
    page.on_action(72);
    ASSERT_TRUE(wait_posted());
    EXPECT_FALSE(page.fetching);
    EXPECT_TRUE(page.fetch_failed);
    EXPECT_EQ(page.status, c.status);
    EXPECT_EQ(fake.logs.back(), c.log);
    EXPECT_EQ(read_bytes(cache_list()), kOldCache);
    EXPECT_FALSE(fs::exists(part()));
  }

  // No network and no cache yet: the page says what happened, and its guide
  // line names the control there is.
  fs::remove(cache_list());
  page.find_guide = no_network;
  page.open();
  ASSERT_TRUE(page.fetching);
  ASSERT_TRUE(wait_posted());
  EXPECT_EQ(page.status, not_fetched);
  EXPECT_EQ(page.guide_text(), u"Press Refresh list to see the codes the community's guide holds for this disc.");

  // Codes read, but the cache cannot be written (a folder stands at its name).
  fs::remove(cache_list());
  fs::create_directories(cache_list());
  guide_at("/guide.md", GuideKind::Markdown);
  page.on_action(72);
  ASSERT_TRUE(wait_posted());
  EXPECT_TRUE(page.fetch_failed);
  EXPECT_EQ(page.status, u"geckos/ could not be written, so the list cannot be kept.");
  EXPECT_EQ(fake.logs.back(), u"[launcher] geckos: the guide's codes could not be written to geckos/\n");

  // A disc without a guide has no guide line at all: there is nothing to fetch.
  page.find_guide = [](const std::u16string&, CodeGuide*) { return false; };
  page.open();
  EXPECT_TRUE(page.guide_text().empty());
}

TEST_F(GuideFetch, AutomaticFetchOncePerOpeningAfterAFailure) {
  guide_at("/missing", GuideKind::Markdown);
  page.open();  // a guide and no cache: the fetch starts by itself
  EXPECT_TRUE(page.fetching);
  EXPECT_TRUE(page.auto_fetch_tried);
  EXPECT_EQ(page.status, u"No codes for this disc yet. Paste one below, or press Refresh list.");
  ASSERT_TRUE(wait_posted());
  EXPECT_TRUE(page.fetch_failed);
  page.load_codes();  // an App refresh does not try again
  EXPECT_FALSE(page.fetching);

  guide_at("/guide.md", GuideKind::Markdown);
  page.open();  // after a failure each opening tries again
  EXPECT_TRUE(page.fetching);
  ASSERT_TRUE(wait_posted());
  EXPECT_FALSE(page.fetch_failed);
  EXPECT_FALSE(page.codes.empty());
  EXPECT_TRUE(page.codes.front().from_guide);

  fs::remove(cache_list());
  page.open();  // after a success, never again by itself in this run
  EXPECT_FALSE(page.fetching);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GuideFetch, RefusalsSayWhy) {
  page.find_guide = [](const std::u16string&, CodeGuide*) { return false; };
  page.open();
  page.on_action(72);
  EXPECT_EQ(page.status, u"No code guide is known for GKVEQZ.");
  EXPECT_FALSE(page.fetcher.joinable());

  guide_at("/guide.md", GuideKind::Markdown);
  {
    test::ToolPathScope no_tools({dir.path() / "empty"});
    page.on_action(72);
  }
  EXPECT_EQ(page.status, u"curl was not found, and the launcher uses it to reach the guide.");
  EXPECT_FALSE(page.fetcher.joinable());

  fs::remove_all(dir.path() / "geckos");
  write_bytes(dir.path() / "geckos", "a file where the folder belongs");
  page.on_action(72);
  EXPECT_EQ(page.status, u"geckos/ could not be written, so the list cannot be kept.");
  EXPECT_FALSE(page.fetcher.joinable());
  EXPECT_TRUE(fake.logs.empty());
}

TEST_F(GuideFetch, StandInCurlGetsTheArguments) {
  const fs::path bin = dir.path() / "bin";
  const fs::path args_file = dir.path() / "args.txt";
  write_bytes(dir.path() / "page.md", fixture("guide.md"));
  test::put_script(bin / "curl",
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do echo \"$a\" >> '" + args_file.string() + "'; done\n"
                   "while [ $# -gt 1 ]; do if [ \"$1\" = -o ]; then cp '" + (dir.path() / "page.md").string() +
                       "' \"$2\"; fi; shift; done\n");
  test::ToolPathScope tools({bin, "/usr/bin", "/bin"});
  env.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  page.find_guide = [](const std::u16string&, CodeGuide* guide) {
    if (guide) *guide = CodeGuide{u"https://guides.invalid/g.md", u"Stand-in", GuideKind::Markdown};
    return true;
  };
  page.open();  // no cache: the automatic fetch
  ASSERT_TRUE(wait_posted());
  EXPECT_EQ(page.status, u"4 code(s) from Stand-in.");
  std::string expected;
  for (const ProcessArg& a : guide_curl_args(u"https://guides.invalid/g.md", part()).items) expected += a.bytes + "\n";
  EXPECT_EQ(read_bytes(args_file), expected);
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(GuideFetch, StopEndsAHungCurlTree) {
  const fs::path bin = dir.path() / "bin";
  const fs::path pids = dir.path() / "pids.txt";
  // curl that never answers, with a child of its own.
  test::put_script(bin / "curl", "#!/bin/sh\nsleep 300 &\necho $! > '" + pids.string() + ".tmp'\necho $$ >> '" +
                                     pids.string() + ".tmp'\nmv '" + pids.string() + ".tmp' '" + pids.string() +
                                     "'\nwait\n");
  test::ToolPathScope tools({bin, "/usr/bin", "/bin"});
  guide_at("/guide.md", GuideKind::Markdown);
  page.open();
  ASSERT_TRUE(page.fetching);
  for (int i = 0; i < 3000 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pids));
  std::ifstream in(pids);
  int sleeper = 0, shell = 0;
  in >> sleeper >> shell;
  ASSERT_GT(sleeper, 0);
  ASSERT_GT(shell, 0);

  const auto start = std::chrono::steady_clock::now();
  page.stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_FALSE(page.fetcher.joinable());
  EXPECT_TRUE(gone(shell));
  for (int i = 0; i < 200 && !gone(sleeper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone(sleeper));
  // The late result only ends the fetching state.
  const std::u16string status = page.status;
  EXPECT_EQ(fake.run_posted(), 1);
  EXPECT_FALSE(page.fetching);
  EXPECT_FALSE(page.fetch_failed);
  EXPECT_EQ(page.status, status);
  EXPECT_FALSE(fs::exists(cache_list()));
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(GuideFetch, StopDuringAStalledDownload) {
  write_cache(kOldCache);
  guide_at("/stall", GuideKind::Markdown);
  page.open();
  page.on_action(72);
  for (int i = 0; i < 3000 && server.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  page.stop();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  fake.run_posted();
  EXPECT_FALSE(page.fetching);
  EXPECT_EQ(read_bytes(cache_list()), kOldCache);
  EXPECT_FALSE(fs::exists(part()));
}

}  // namespace
}  // namespace kvl
