// The archive unpacker: the zip test, the order of the tools and what each
// failure reports, against stand-in tools and against real bsdtar.
#include "project/archive_unpack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/process.h"
#include "fetch_test_util.h"

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using namespace kvl::test;

namespace {

// error starts as "untouched" so tests can tell whether unpack_archive wrote it.
struct Unpacked {
  bool ok = false;
  std::u16string error = u"untouched";
  std::string log;
};

// Runs unpack_archive as the one step of a job and returns its result.
Unpacked unpack(const fs::path& archive, const fs::path& dest, const fs::path& log_file, bool with_error = true) {
  Unpacked u;
  // The step always returns 0; success is read from unpack_archive's own result. Without
  // with_error, a null error pointer is passed.
  LogRun run = run_to_log({{u"", [&](kvl::Job& job) {
                             u.ok = kvl::unpack_archive(archive, dest, job, with_error ? &u.error : nullptr);
                             return 0;
                           }}},
                          log_file);
  u.log = run.log;
  return u;
}

std::string sh(const std::string& body) { return "#!/bin/sh\n" + body + "\n"; }

class Unpack : public ::testing::Test {
 protected:
  // Every test starts with the destination already present.
  void SetUp() override { fs::create_directories(dest); }
  // A stand-in tool that records its arguments, leaves a file in the folder it
  // was given and exits with `status`.
  void tool(const std::string& name, int status) {
    // Each call is logged as name|arg|…| on one line, the form the HasSubstr checks match. For the
    // tar-style calls, $4 is the folder after -C. For "python3 -m zipfile -e archive dest", $4 is
    // the archive, so the write fails and its error is dropped.
    put_script(bin / name, sh("printf '%s|' \"" + name + "\" \"$@\"; echo\n" + "echo partial > \"$4/" + name +
                              "-left\" 2>/dev/null\nexit " + std::to_string(status)));
  }
  fs::path zip() { return tmp.write("a.zip", std::string("PK\x03\x04", 4) + "rest"); }
  // Packs tmp/src into `archive` with the real bsdtar: a zip, or a tar
  // compressed as `compress` asks ("-z", "-J").
  void pack_src(const fs::path& bsdtar, const fs::path& archive, bool zip, const char16_t* compress = u"") {
    const std::vector<std::u16string> args = {zip ? u"--format=zip" : compress, u"-cf", kvl::path_text(archive),
                                              u"-C", kvl::path_text(tmp / "src"), u"."};
    std::string out;
    int code = -1;
    // These ASSERTs only leave this helper, so callers check HasFatalFailure afterwards.
    ASSERT_TRUE(kvl::run_capture(bsdtar, args, &out, &code, 30000));
    ASSERT_EQ(code, 0) << out;
  }
  ProjectTempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path dest = tmp / "out" / "dest";
  fs::path log = tmp / "log.txt";
};

TEST(UnpackZipTest, MagicBytes) {
  ProjectTempDir tmp;
  struct Case {
    std::string bytes;
    bool zip;
  } cases[] = {
      {std::string("PK\x03\x04", 4), true},  {std::string("PK\x05\x06", 4), true},
      {std::string("PK\x07\x08", 4), true},  {std::string("PK\x01\x02", 4), false},
      {std::string("PK\x03", 3), false},     {std::string("\xFD" "7zXZ", 5), false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The byte count is printed, since the bytes themselves are not readable text.
    EXPECT_EQ(kvl::is_zip_file(tmp.write("f", c.bytes)), c.zip) << c.bytes.size();
  }
  // A missing file is not a zip.
  EXPECT_FALSE(kvl::is_zip_file(tmp / "missing"));
}

TEST_F(Unpack, ZipFallsBackToPythonOnAnEmptiedFolder) {
  // bsdtar fails and python3 succeeds, so the second tool's success is the overall result and
  // error stays untouched.
  tool("bsdtar", 1);
  tool("python3", 0);
  put_file(dest / "prepared", "x");
  ToolPathScope path({bin});
  Unpacked u = unpack(zip(), dest, log);
  EXPECT_TRUE(u.ok);
  EXPECT_EQ(u.error, u"untouched");
  const std::string a = (tmp / "a.zip").string();
  EXPECT_THAT(u.log, HasSubstr("bsdtar|-xf|" + a + "|-C|" + dest.string() + "|--no-same-owner|"));
  EXPECT_THAT(u.log, HasSubstr("python3|-m|zipfile|-e|" + a + "|" + dest.string() + "|"));
  // The first try saw the folder as prepared; the second got it emptied.
  EXPECT_TRUE(fs::is_directory(dest));
  // Neither the prepared file nor bsdtar's leftover remains, so the folder was emptied between the
  // two tries.
  EXPECT_FALSE(fs::exists(dest / "prepared"));
  EXPECT_FALSE(fs::exists(dest / "bsdtar-left"));
}

// The tools package unpacks into the launcher's own folder: later tries go
// over what a failed one left, and the caller learns the last status.
TEST_F(Unpack, KeptDestinationAndTheLastStatus) {
  tool("bsdtar", 1);
  tool("python3", 3);
  put_file(dest / "launcher-file", "x");
  ToolPathScope path({bin});
  int status = 0;
  std::u16string error;
  run_to_log({{u"", [&](kvl::Job& job) {
                 // These options keep the folder across tries: both the launcher's file and
                 // bsdtar's leftover survive, and status carries python3's 3.
                 kvl::unpack_archive(zip(), dest, job, &error, {false, tmp / "out"}, &status);
                 return 0;
               }}},
             log);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(error, u"a.zip could not be unpacked: python3 exited with status 3");
  EXPECT_TRUE(fs::exists(dest / "launcher-file"));
  EXPECT_TRUE(fs::exists(dest / "bsdtar-left"));

  // With an empty tool folder nothing can run, so status reports that no job started.
  fs::remove_all(bin);
  fs::create_directories(bin);
  run_to_log({{u"", [&](kvl::Job& job) {
                 kvl::unpack_archive(zip(), dest, job, nullptr, {}, &status);
                 return 0;
               }}},
             log);
  EXPECT_EQ(status, kvl::kJobNotStarted);
}

TEST_F(Unpack, ZipWithOnlyPythonAndBothFailing) {
  // Only python exists, so it is used with "-m zipfile".
  tool("python", 2);
  ToolPathScope path({bin});
  Unpacked u = unpack(zip(), dest, log);
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.error, u"a.zip could not be unpacked: python exited with status 2");
  EXPECT_THAT(u.log, HasSubstr("python|-m|zipfile"));

  // python from the first part is still in bin; tar is tried first, and python3 is chosen over
  // python.
  tool("tar", 1);
  tool("python3", 2);
  u = unpack(zip(), dest, log);
  EXPECT_THAT(u.log, HasSubstr("tar|-xf"));
  EXPECT_THAT(u.log, Not(HasSubstr("python|-m")));  // python3 wins over python
  EXPECT_EQ(u.error, u"a.zip could not be unpacked: python3 exited with status 2");
}

TEST_F(Unpack, MissingToolsAndAMissingArchive) {
  // An empty tool folder: the zip error names the tools that could open it.
  ToolPathScope path({bin});
  fs::create_directories(bin);
  Unpacked u = unpack(zip(), dest, log);
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.error, u"a.zip is a zip and no tool here opens one: install bsdtar, unzip or python3");

  tool("python3", 0);
  // An xz tarball with only python3 present: python3 is never tried for a non-zip, and the error
  // names tar.
  const fs::path xz = tmp.write("u.tar.xz", "\xFD" "7zXZ");
  u = unpack(xz, dest, log);
  EXPECT_EQ(u.error, u"tar was not found, so the download cannot be unpacked");
  EXPECT_THAT(u.log, Not(HasSubstr("python3|")));

  tool("tar", 2);
  u = unpack(tmp / "gone.tar.xz", dest, log);
  EXPECT_EQ(u.error, u"gone.tar.xz could not be unpacked: tar exited with status 2");
  EXPECT_THAT(u.log, Not(HasSubstr("python3|")));

  u = unpack(tmp / "gone.tar.xz", dest, log, false);  // no error text wanted
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.error, u"untouched");
}

TEST_F(Unpack, CancelWhileTarRunsSkipsPython) {
  // This bsdtar marks that it started and then sleeps, so the job can be stopped mid-run.
  put_script(bin / "bsdtar", sh("echo started > \"$4/started\"\nexec /bin/sleep 30"));
  tool("python3", 0);
  ToolPathScope path({bin});
  const fs::path archive = zip();
  std::u16string error;
  std::atomic<int> status{-1};
  std::atomic<bool> ok{true};
  kvl::Job job;
  job.start({{u"", [&](kvl::Job& j) {
                ok = kvl::unpack_archive(archive, dest, j, &error);
                return 0;
              }}},
            nullptr, nullptr, nullptr, [&](int s) { status = s; });
  // Waits up to 1500 × 20 ms = 30 s for the marker.
  for (int i = 0; i < 1500 && !fs::exists(dest / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(dest / "started"));
  // The checks right after stop rely on it having ended the step: the result is false, the error
  // is "cancelled" and python3 never ran.
  job.stop();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, u"cancelled");
  EXPECT_FALSE(fs::exists(dest / "python3-left"));
}

// Real bsdtar against a tar.gz and a zip that it makes itself.
TEST_F(Unpack, RealBsdtarUnpacksTarGzAndZip) {
  const fs::path real = kvl::find_tool(u"/usr/bin/bsdtar");
  if (real.empty()) GTEST_SKIP() << "bsdtar is not installed";
  fs::create_directories(bin);
  // Only the real bsdtar is linked into the tool folder, so no other tool can take over.
  fs::create_symlink("/usr/bin/bsdtar", bin / "bsdtar");
  ToolPathScope path({bin});
  put_file(tmp / "src" / "KazvelLauncher", "new build\n");
  put_file(tmp / "src" / "share" / "note.txt", "note\n");
  for (const char* fmt : {"tar.gz", "zip"}) {
    const fs::path archive = tmp / (std::string("pack.") + fmt);
    // The "-z" flag is ignored when packing the zip.
    pack_src(real, archive, std::string(fmt) == "zip", u"-z");
    if (HasFatalFailure()) return;
    if (std::string(fmt) == "zip") {
      EXPECT_TRUE(kvl::is_zip_file(archive));
    }
    // The destination is recreated empty for each format.
    fs::remove_all(dest);
    fs::create_directories(dest);
    Unpacked u = unpack(archive, dest, log);
    ASSERT_TRUE(u.ok) << kvl::wide_to_utf8(u.error) << u.log;
    EXPECT_EQ(file_bytes(dest / "KazvelLauncher"), "new build\n");
    EXPECT_EQ(file_bytes(dest / "share" / "note.txt"), "note\n");
  }
}

TEST(UnpackLimit, HundredTimesTheArchiveWithinBounds) {
  // The limit is 100 times the archive size, kept between 16 MiB and 8 GiB. For example, 1000
  // bytes gives 100000, raised to 16 MiB; 1 MiB gives 100 MiB; 1 GiB would give 100 GiB, capped at
  // 8 GiB, as is ~0.
  EXPECT_EQ(kvl::unpack_limit(0), 16ull << 20);
  EXPECT_EQ(kvl::unpack_limit(1000), 16ull << 20);
  EXPECT_EQ(kvl::unpack_limit(1ull << 20), 100ull << 20);
  EXPECT_EQ(kvl::unpack_limit(1ull << 30), 8ull << 30);
  EXPECT_EQ(kvl::unpack_limit(~0ull), 8ull << 30);
}

// A bomb packed and unpacked by real bsdtar: the tool is ended once the files
// pass the limit, no other tool tries (python stands by for the zip), and the
// destination is left empty.
TEST_F(Unpack, BombIsRefusedAndNothingIsLeft) {
  const fs::path real = kvl::find_tool(u"/usr/bin/bsdtar");
  if (real.empty()) GTEST_SKIP() << "bsdtar is not installed";
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/bsdtar", bin / "bsdtar");
  put_script(bin / "python3", sh("touch '" + (tmp / "python-ran").string() + "'"));
  ToolPathScope path({bin});
  put_file(tmp / "src" / "a.txt", "small\n");
  // 8 MiB of zeros pack small but unpack past the 1 MiB limit set below.
  put_file(tmp / "src" / "zeros.bin", std::string(8u << 20, '\0'));
  for (const char* fmt : {"tar.xz", "zip"}) {
    SCOPED_TRACE(fmt);
    const fs::path archive = tmp / (std::string("bomb.") + fmt);
    pack_src(real, archive, std::string(fmt) == "zip", u"-J");
    if (HasFatalFailure()) return;
    fs::remove_all(dest);
    fs::create_directories(dest);
    kvl::UnpackOptions options;
    options.max_unpacked = 1u << 20;
    std::u16string error;
    int status = 0;
    LogRun run = run_to_log({{u"", [&](kvl::Job& job) {
                               // The step returns 1 on failure, so run.status reports the refusal.
                               return kvl::unpack_archive(archive, dest, job, &error, options, &status) ? 0 : 1;
                             }}},
                            log);
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_EQ(kvl::wide_to_utf8(error), std::string("bomb.") + fmt + " unpacks to more than 1 MiB, so it was refused");
    EXPECT_FALSE(fs::exists(tmp / "python-ran"));
    EXPECT_TRUE(fs::is_directory(dest));
    // The destination stays as an empty folder, not removed.
    EXPECT_TRUE(fs::is_empty(dest));
  }
}

}  // namespace
