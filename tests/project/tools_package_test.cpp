// The tools package: marker rules, the checksum, and the four-step job run
// headless against a loopback server serving a zip made by bsdtar.
#include "project/tools_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/digest.h"
#include "fetch_test_util.h"
#include "local_http_server.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace kvl::test;

namespace {

// digest_a and digest_b are the SHA-256 hex texts of the one-byte inputs "a" and "b". The verify
// test writes a file holding "a", so digest_a is its true checksum and digest_b a wrong one.
const std::u16string digest_a = kvl::sha256_hex("a", 1);
const std::u16string digest_b = kvl::sha256_hex("b", 1);

// An empty expected digest makes any marker current. "bundled" counts only in that exact lower
// case. A prefix of the right digest is not current, and hex digits match whatever their case
// ("0123ABCDEF" against "0123abcdef").
TEST(ToolsMarker, CurrentnessRules) {
  struct Case {
    std::u16string marker, expected;
    bool current;
  } cases[] = {
      {u"", u"", true},
      {u"anything", u"", true},
      {u"bundled", digest_a, true},
      {u"Bundled", digest_a, false},
      {u"", digest_a, false},
      {digest_a, digest_a, true},
      {kvl::format(u"%ls", digest_a).substr(0, 10), digest_a, false},
      {u"0123ABCDEF", u"0123abcdef", true},
      {digest_b, digest_a, false},
  };
  // The marker is streamed on failure so the failing row can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(kvl::tools_marker_current(c.marker, c.expected), c.current) << kvl::wide_to_utf8(c.marker);
  }
}

// read_tools_marker reads .kvl-tools in the given folder. Surrounding blanks and CR LF are
// trimmed, and a folder of that name reads as no marker, the same as a missing file.
TEST(ToolsMarker, ReadTrimsAndIgnoresWhatIsNotAFile) {
  ProjectTempDir tmp;
  EXPECT_EQ(kvl::read_tools_marker(tmp.path()), u"");
  put_file(tmp / ".kvl-tools", "  ABCDEF\r\n");
  EXPECT_EQ(kvl::read_tools_marker(tmp.path()), u"ABCDEF");
  fs::remove(tmp / ".kvl-tools");
  fs::create_directories(tmp / ".kvl-tools");
  EXPECT_EQ(kvl::read_tools_marker(tmp.path()), u"");
}

// tools_package_state gives 1 only when a known tool file is present and the marker is not current
// for the expected digest. Without a known file it gives 0, even with a stale marker.
TEST(ToolsMarker, StateNeedsKnownToolsAndAStaleMarker) {
  ProjectTempDir tmp;
  const fs::path tools = tmp / "tools";
  fs::create_directories(tools);
  EXPECT_EQ(kvl::tools_package_state(tools, digest_a), 0);  // nothing installed
  put_file(tools / "zig", "");
  EXPECT_EQ(kvl::tools_package_state(tools, digest_a), 1);  // tools, no marker
  put_file(tools / ".kvl-tools", kvl::wide_to_utf8(kvl::to_lower(digest_a)) + "\n");
  EXPECT_EQ(kvl::tools_package_state(tools, digest_a), 0);
  put_file(tools / ".kvl-tools", "bundled");
  EXPECT_EQ(kvl::tools_package_state(tools, digest_a), 0);
  put_file(tools / ".kvl-tools", kvl::wide_to_utf8(digest_b));
  EXPECT_EQ(kvl::tools_package_state(tools, digest_a), 1);
  fs::remove(tools / "zig");
  EXPECT_EQ(kvl::tools_package_state(tools, digest_a), 0);  // stale marker, no known file
  // A folder at cmake/bin/cmake satisfies tools_present, so the check is on the entry existing,
  // not on it being a regular file.
  fs::create_directories(tools / "cmake" / "bin" / "cmake");  // any file type counts
  EXPECT_TRUE(kvl::tools_present(tools));
}

// On this platform the package is not offered, yet its size text, release URL, archive path in the
// private temp folder and four tasks are still defined.
TEST(ToolsPackage, BuildValuesAndPlatformAnswers) {
  EXPECT_FALSE(kvl::tools_package_supported());
  EXPECT_EQ(kvl::tools_package_size_text(), u"158 MB");
  kvl::ToolsPackage p = kvl::default_tools_package();
  EXPECT_TRUE(kvl::ends_with_ci(p.url, u"/v1.7.2/KazvelLauncher-tools-windows-x64-v1.7.2.zip"));
  // archive_error is shown when archive is empty, so the failure says why no private temp path was
  // had.
  ASSERT_FALSE(p.archive.empty()) << kvl::wide_to_utf8(p.archive_error);
  EXPECT_EQ(p.archive, kvl::private_temp_dir() / "KazvelLauncher-tools.zip");
  EXPECT_EQ(p.tools, kvl::tools_dir());
  EXPECT_EQ(kvl::tools_package_tasks().size(), 4u);
}

// On a mismatch verify_sha256 names the actual and the expected digest and deletes the file. A
// second call then fails to read it and names the path instead.
TEST(ToolsPackage, VerifyNamesBothDigestsAndRemovesABadArchive) {
  ProjectTempDir tmp;
  const fs::path file = tmp / "a.zip";
  put_file(file, "a");
  std::u16string error;
  EXPECT_TRUE(kvl::verify_sha256(file, digest_a, &error));
  EXPECT_FALSE(kvl::verify_sha256(file, digest_b, &error));
  EXPECT_EQ(error, u"the archive hashes to " + digest_a + u", not " + digest_b);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(kvl::verify_sha256(file, digest_a, &error));
  EXPECT_EQ(error, u"cannot read " + kvl::path_text(file));
}

// Builds a real zip with bsdtar from a staged tools/ tree and serves it from a loopback server.
// The ToolsPackage points at a fresh private folder and launcher folder under the temp folder.
class ToolsJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package as a release ships it: a zip whose members sit under tools/.
    put_file(tmp / "stage" / "tools" / "zig", "zig");
    put_file(tmp / "stage" / "tools" / "cmake" / "bin" / "cmake", "cmake");
    std::string command = "/usr/bin/bsdtar --format zip -cf '" + (tmp / "pkg.zip").string() + "' -C '" +
                          (tmp / "stage").string() + "' tools";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The reply lambda returns zip, so the bytes are stored through server.change. The sha256
    // below is taken of these same bytes, which makes the checksum step pass.
    server.change([&] { zip = file_bytes(tmp / "pkg.zip"); });
    package.url = kvl::utf8_to_wide(server.url("/pkg.zip"));
    package.sha256 = kvl::sha256_hex(zip.data(), zip.size());
    package.archive = tmp / "private" / "KazvelLauncher-tools.zip";
    package.unpack_dir = tmp / "launcher";
    package.tools = tmp / "launcher" / "tools";
    // The private and unpack folders exist before the job runs. package.tools is not created, so
    // tests can tell whether unpacking made it.
    fs::create_directories(tmp / "private");
    fs::create_directories(package.unpack_dir);
  }

  // Runs the whole job with its progress written to log.txt, and returns the exit status together
  // with the log read back.
  LogRun fetch() { return {kvl::fetch_tools_to_log(tmp / "log.txt", package), file_bytes(tmp / "log.txt")}; }

  ProjectTempDir tmp;
  std::string zip;
  LocalHttpServer server{[this](const HttpRequest&) {
    HttpReply r;
    r.body = zip;
    return r;
  }};
  kvl::ToolsPackage package;
};

// PATH holds only /usr/bin and /bin, so the system bsdtar unpacks. The log shows the four steps in
// order: download, checksum, unpack, and look for tools. Afterwards the marker holds the package
// digest and the archive is gone.
TEST_F(ToolsJobTest, SuccessUnpacksMarksAndRemovesTheArchive) {
  ToolPathScope path({"/usr/bin", "/bin"});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.log, "Downloading the build tools…\n[launcher] " + kvl::wide_to_utf8(package.url) +
                         "\n[launcher] 100%\n[launcher] 100%\n"
                         "Checking the download…\n[launcher] the checksum matches\n"
                         "Unpacking the build tools…\n"
                         "Looking for the tools…\n[launcher] the tools are in place\n[launcher] 0%\n\n");
  EXPECT_EQ(file_bytes(package.tools / "zig"), "zig");
  EXPECT_EQ(file_bytes(package.tools / ".kvl-tools"), kvl::wide_to_utf8(package.sha256));
  // 64 characters is the length of a SHA-256 hex digest.
  EXPECT_EQ(kvl::read_tools_marker(package.tools).size(), 64u);
  EXPECT_FALSE(fs::exists(package.archive));
  EXPECT_EQ(kvl::tools_package_state(package.tools, package.sha256), 0);
}

// A wrong expected digest gives status 1 and deletes the archive. The tools folder is never made,
// because unpacking does not start.
TEST_F(ToolsJobTest, TamperedArchiveIsRemovedAndNothingIsUnpacked) {
  ToolPathScope path({"/usr/bin", "/bin"});
  const std::u16string good = package.sha256;
  package.sha256 = digest_a;
  LogRun run = fetch();
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.log, HasSubstr("Checking the download…\nthe archive hashes to " + kvl::wide_to_utf8(good) + ", not " +
                         kvl::wide_to_utf8(digest_a) + "\n[launcher] 0%\n\n"));
  EXPECT_FALSE(fs::exists(package.archive));
  EXPECT_FALSE(fs::exists(package.tools));
}

// With only an empty folder on PATH no unpacker is found. The job gives status 127 and the install
// hint, and keeps the verified archive for a later run.
TEST_F(ToolsJobTest, NoUnpackerGives127AndKeepsTheVerifiedArchive) {
  fs::create_directories(tmp / "empty");
  ToolPathScope path({tmp / "empty"});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 127);
  EXPECT_THAT(run.log, HasSubstr("[launcher] the checksum matches\nUnpacking the build tools…\n"
                         "[launcher] bsdtar was not found; sudo apt install libarchive-tools\n[launcher] 0%\n\n"));
  EXPECT_EQ(file_bytes(package.archive), zip);
  EXPECT_FALSE(fs::exists(package.tools));
}

TEST_F(ToolsJobTest, FailingUnpackerHandsOverToTheNextOne) {
  const fs::path bin = tmp / "bin";
  put_script(bin / "bsdtar", "#!/bin/sh\necho 'bsdtar: broken'\nexit 2\n");
  ToolPathScope path({bin});
  LogRun failed = fetch();
  EXPECT_EQ(failed.status, 2);
  EXPECT_THAT(failed.log, HasSubstr("Unpacking the build tools…\nbsdtar: broken\n[launcher] 0%\n\n"));
  EXPECT_FALSE(fs::exists(package.archive));
  EXPECT_FALSE(fs::exists(package.tools / ".kvl-tools"));

  // A tar after it (here the same libarchive program under that name) succeeds.
  fs::create_symlink("/usr/bin/bsdtar", bin / "tar");
  // A fresh scope over the same folder, opened after the tar link exists; the first test file
  // shows the tool list stays cached until refreshed.
  ToolPathScope again({bin});
  LogRun run = fetch();
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(file_bytes(package.tools / "zig"), "zig");
  // The marker read back equals the package digest exactly, so the run through tar completed every
  // step.
  EXPECT_EQ(kvl::read_tools_marker(package.tools), package.sha256);
}

// Python's zipfile builds members named with ".." and with an absolute path. After the job neither
// path may exist; the process id keeps the absolute name apart between concurrent runs.
TEST_F(ToolsJobTest, MembersCannotLeaveTheLauncherFolder) {
  ToolPathScope path({"/usr/bin", "/bin"});
  // A hostile zip: one member climbs out with "..", one is absolute.
  const std::string script = "import zipfile\nz = zipfile.ZipFile('" + (tmp / "bad.zip").string() +
                             "', 'w')\nz.writestr('../escaped', 'x')\nz.writestr('/tmp/kvl-abs-" +
                             std::to_string(::getpid()) + "', 'x')\nz.writestr('tools/zig', 'z')\nz.close()\n";
  put_file(tmp / "make.py", script);
  ASSERT_EQ(std::system(("python3 '" + (tmp / "make.py").string() + "'").c_str()), 0);
  server.change([&] { zip = file_bytes(tmp / "bad.zip"); });
  package.sha256 = kvl::sha256_hex(zip.data(), zip.size());
  // The job's status is not checked; only whether a member escaped matters here.
  fetch();
  EXPECT_FALSE(fs::exists(tmp / "escaped"));
  EXPECT_FALSE(fs::exists("/tmp/kvl-abs-" + std::to_string(::getpid())));
}

// The stalling server sends 1000 of its 100000 bytes, then falls silent. The cancel predicate
// fires at 1%, which is 1000 of 100000.
TEST_F(ToolsJobTest, CancelDuringTheDownloadEndsWith130) {
  ToolPathScope path({"/usr/bin", "/bin"});
  LocalHttpServer stalling([](const HttpRequest&) {
    HttpReply r;
    r.body = std::string(100000, 'x');
    r.stall_after = 1000;
    return r;
  });
  package.url = kvl::utf8_to_wide(stalling.url("/pkg.zip"));
  // Cancelled once the 1000 bytes the server sends before it falls silent
  // (1%) are in, so all of them are kept whenever the threads run.
  LogRun run = run_and_cancel(kvl::tools_package_tasks(package), [](int percent) { return percent >= 1; });
  EXPECT_EQ(run.status, 130);
  EXPECT_THAT(run.log, HasSubstr("\ncancelled\n"));
  // Cancelling gives status 130 and leaves the partial archive holding exactly the 1000 bytes
  // received.
  EXPECT_EQ(file_bytes(package.archive), std::string(1000, 'x'));  // kept for the next run to overwrite
}

}  // namespace
