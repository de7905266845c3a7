#include "core/file_copy.h"

#include "core/platform.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvl {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::vector<std::uint8_t> bytes = pattern(kSource);
    std::ofstream(source_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    set_kernel_copy_allowance(-1);
    set_write_allowance(-1);
    fs::remove_all(dir_);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static constexpr std::size_t kSource = 3 << 20;
  const fs::path dir_ = fs::temp_directory_path() / ("kvl-file-copy-" + std::to_string(current_pid()));
  const fs::path source_ = dir_ / "source.bin";
};

TEST_F(FileCopyTest, ReaderReadsAtOffsetsAndStopsAtTheEnd) {
  FileReader in;
  std::u16string error;
  ASSERT_TRUE(in.open(source_, &error)) << wide_to_utf8(error);
  std::uint64_t size = 0;
  ASSERT_TRUE(in.size(&size));
  EXPECT_EQ(size, kSource);
  const std::vector<std::uint8_t> want = pattern(kSource);
  std::vector<std::uint8_t> out(1000);
  std::size_t got = 0;
  ASSERT_TRUE(in.read_at(4321, out, &got, &error));
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(text_of(out), text_of(std::span(want).subspan(4321, 1000)));
  ASSERT_TRUE(in.read_at(kSource - 10, out, &got, &error));
  EXPECT_EQ(got, 10u);
  ASSERT_TRUE(in.read_at(kSource + 5, out, &got, &error));
  EXPECT_EQ(got, 0u);

}

// Only a regular file opens, and nothing waits to open: a named pipe with no
// writer would hold the open for good. Each refusal says what the path is, or
// the system's reason it cannot be had.
TEST_F(FileCopyTest, OnlyARegularFileOpensAndNothingWaits) {
  const fs::path fifo = dir_ / "pipe.iso";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  fs::create_symlink(dir_ / "pipe.iso", dir_ / "link-to-pipe.iso");
  const struct {
    fs::path path;
    std::u16string error;
    std::u16string what;
  } cases[] = {
      {dir_, path_text(dir_) + u" is a folder, not a regular file", u"a folder"},
      {fifo, path_text(fifo) + u" is a named pipe (FIFO), not a regular file", u"a named pipe (FIFO)"},
      {dir_ / "link-to-pipe.iso", path_text(dir_ / "link-to-pipe.iso") + u" is a named pipe (FIFO), not a regular file",
       u"a named pipe (FIFO)"},
      {"/dev/null", u"/dev/null is a device, not a regular file", u"a device"},
      {dir_ / "loop-a", u"cannot open " + path_text(dir_ / "loop-a") + u": Too many levels of symbolic links",
       u"Too many levels of symbolic links"},
      {dir_ / "missing.bin", u"cannot open " + path_text(dir_ / "missing.bin") + u": No such file or directory",
       u"No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    FileReader reader;
    std::u16string error, what;
    bool missing = true;
    EXPECT_FALSE(reader.open(c.path, &error));
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(is_regular_file_path(c.path, &what, &missing));
    EXPECT_EQ(what, c.what);
    EXPECT_EQ(missing, c.path.filename() == "missing.bin");
  }
  std::ofstream(dir_ / "plain.iso") << "x";
  fs::create_symlink(dir_ / "plain.iso", dir_ / "link.iso");
  FileReader reader;
  std::u16string error;
  EXPECT_TRUE(reader.open(dir_ / "link.iso", &error)) << wide_to_utf8(error);
  EXPECT_TRUE(is_regular_file_path(dir_ / "link.iso", nullptr));
}

// Plain writes and kernel copies append in turn, whatever the kernel manages:
// everything, a part (the allowance), or nothing (a device, not a file).
TEST_F(FileCopyTest, WritesAndKernelCopiesAppendInOrder) {
  const std::vector<std::uint8_t> src = pattern(kSource);
  const std::vector<std::uint8_t> head{'h', 'e', 'a', 'd'};
  const struct {
    const char* what;
    std::int64_t allowance;
    std::uint64_t copied;
  } cases[] = {{"no limit", -1, 2 << 20}, {"stops midway", 5000, 5000}, {"refused", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileReader in;
    ASSERT_TRUE(in.open(source_, nullptr));
    const fs::path target = dir_ / "target.bin";
    FileWriter out;
    ASSERT_TRUE(out.create(target));
    ASSERT_TRUE(out.write(head));
    set_kernel_copy_allowance(c.allowance);
    const std::uint64_t copied = out.copy_from(in, 777, 2 << 20);
    EXPECT_EQ(copied, c.copied);
    // The caller finishes what the kernel left.
    ASSERT_TRUE(out.write(std::span(src).subspan(777 + copied, (2 << 20) - copied)));
    // Only what the file holds comes over at its end; a spent allowance
    // gives nothing more.
    const std::uint64_t tail = out.copy_from(in, kSource - 100, 1000);
    set_kernel_copy_allowance(-1);
    EXPECT_EQ(tail, c.allowance < 0 ? 100u : 0u);
    if (tail == 0) {
      ASSERT_TRUE(out.write(std::span(src).subspan(kSource - 100)));
    }
    ASSERT_TRUE(out.close());
    const std::string want = text_of(head) + text_of(std::span(src).subspan(777, 2 << 20)) +
                             text_of(std::span(src).subspan(kSource - 100));
    EXPECT_TRUE(contents(target) == want);
  }
}

TEST_F(FileCopyTest, AWriterGivesUpTheKernelCopyWhereItCannotBeHad) {
  // The kernel copies between files of one kind of file system only; a
  // file of the process file system makes it refuse.
  FileReader zero;
  ASSERT_TRUE(zero.open("/proc/self/status", nullptr));
  FileWriter out;
  ASSERT_TRUE(out.create(dir_ / "target.bin"));
  EXPECT_EQ(out.copy_from(zero, 0, 4096), 0u);
  FileReader in;
  ASSERT_TRUE(in.open(source_, nullptr));
  EXPECT_EQ(out.copy_from(in, 0, 4096), 0u);   // not tried again for this file
  EXPECT_TRUE(out.close());
  EXPECT_EQ(fs::file_size(dir_ / "target.bin"), 0u);

  FileWriter nowhere;
  EXPECT_FALSE(nowhere.create(dir_ / "no" / "such" / "folder.bin"));
  EXPECT_FALSE(nowhere.write(std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(nowhere.copy_from(in, 0, 10), 0u);
  EXPECT_FALSE(nowhere.close());
}

// A failed write says why, in the system's words: /dev/full fails every
// write as a full disk does, and the allowance makes a file system fill up
// midway, for kernel copies and writes alike.
TEST_F(FileCopyTest, FailedWritesNameTheSystemsReason) {
  const std::vector<std::uint8_t> bytes(1000, 7);
  FileWriter full;
  ASSERT_TRUE(full.create("/dev/full"));
  EXPECT_EQ(full.error_text(), u"");
  EXPECT_FALSE(full.write(bytes));
  EXPECT_EQ(full.error_text(), u"No space left on device");

  FileWriter nowhere;
  EXPECT_FALSE(nowhere.create(dir_ / "no" / "such" / "folder.bin"));
  EXPECT_EQ(nowhere.error_text(), u"No such file or directory");
  EXPECT_FALSE(nowhere.write(bytes));
  EXPECT_EQ(nowhere.error_text(), u"No such file or directory");   // the first reason stays

  FileReader in;
  ASSERT_TRUE(in.open(source_, nullptr));
  FileWriter out;
  ASSERT_TRUE(out.create(dir_ / "target.bin"));
  set_write_allowance(1500);
  EXPECT_EQ(out.copy_from(in, 0, 1000), 1000u);
  EXPECT_EQ(out.copy_from(in, 1000, 1000), 500u);
  EXPECT_EQ(out.copy_from(in, 1500, 1000), 0u);
  EXPECT_FALSE(out.write(bytes));
  set_write_allowance(-1);
  EXPECT_EQ(out.error_text(), u"No space left on device");
  EXPECT_TRUE(out.close());
  EXPECT_EQ(fs::file_size(dir_ / "target.bin"), 1500u);
}

}  // namespace
}  // namespace kvl
