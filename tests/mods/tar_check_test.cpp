// The check of a downloaded tar against hand-made archives: whole ones pass,
// cut ones are refused, a member size that runs past the file or wraps a
// 64-bit sum is refused at once as bsdtar refuses it, and a walk over many
// headers stops when the job is cancelled.
#include "mods/tar_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "project/tool_path.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A ustar header for a regular file; `size` is the raw 12-byte size field.
std::string header(const std::string& name, const std::string& size) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 8, std::string("0000644\0", 8));
  h.replace(108, 8, std::string("0000000\0", 8));
  h.replace(116, 8, std::string("0000000\0", 8));
  h.replace(124, 12, size);
  h.replace(136, 12, std::string("00000000000\0", 12));
  h[156] = '0';
  h.replace(257, 8, std::string("ustar\0" "00", 8));
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char field[9];
  std::snprintf(field, sizeof field, "%06o", sum);
  h.replace(148, 8, std::string(field, 6) + std::string("\0 ", 2));
  return h;
}

std::string octal(std::uint64_t size) {
  char field[13];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  return std::string(field, 11) + std::string(1, '\0');
}

// Base-256 as GNU tar writes sizes of 8 GiB and more: the top bit of the
// first byte set, then the value; `high` goes into the first byte's low bits.
std::string base256(std::uint64_t value, unsigned char high = 0) {
  std::string field(12, '\0');
  field[0] = char(0x80 | high);
  for (int i = 11; i >= 4; --i, value >>= 8) field[std::size_t(i)] = char(value & 0xFF);
  return field;
}

std::string member(const std::string& name, const std::string& data) {
  std::string m = header(name, octal(data.size())) + data;
  m.resize((m.size() + 511) / 512 * 512, '\0');
  return m;
}

const std::string kEnd(1024, '\0');

struct Checked {
  bool whole = false;
  std::u16string why;
  int turns = 0;  // how often the walk asked whether it was cancelled
};

Checked check(const fs::path& file, int cancel_at = 0) {
  Checked c;
  c.why = u"(unset)";
  c.whole = tar_is_whole(file, &c.why, [&c, cancel_at] { return ++c.turns == cancel_at; });
  return c;
}

// What bsdtar says of the same file when it lists it: its exit code and
// everything it printed.
std::pair<int, std::string> bsdtar_lists(const fs::path& tar, const fs::path& bsdtar) {
  std::string out;
  int code = -1;
  EXPECT_TRUE(run_capture(u"/bin/sh", {u"-c", u"\"$0\" -tf \"$1\" 2>&1", bsdtar, tar}, &out,
                          &code, 60000));
  return {code, out};
}

TEST(TarCheck, WholeArchivesPassAndOthersAreLeftToTheirUnpackers) {
  test::TempDir dir;
  const std::string a = member("a.txt", "hello");
  const std::string b = member("dir/b.bin", std::string(1500, 'b'));
  // A member whose size is written in base-256 is read as that size.
  const std::string big = header("c.bin", base256(700)) + std::string(700, 'c') + std::string(324, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"whole.tar", a + b + kEnd},
      {"base256.tar", a + big + kEnd},
      {"empty.tar", kEnd},
      {"one-end-block.tar", a + std::string(512, '\0')},
      {"not-a-tar.zip", "PK\x03\x04" + std::string(2000, 'z')},
      {"short.bin", "tiny"},
      {"zero.bin", ""},
  };
  for (const Case& c : cases) {
    const Checked got = check(dir.write(c.name, c.bytes));
    EXPECT_TRUE(got.whole) << c.name << ": " << wide_to_utf8(got.why);
    EXPECT_EQ(got.why, u"(unset)") << c.name;
  }
  EXPECT_TRUE(tar_is_whole(dir / "missing.tar", nullptr));
  const fs::path bsdtar = find_tool(u"bsdtar");
  if (bsdtar.empty()) GTEST_SKIP() << "bsdtar is not installed";
  // bsdtar reads the hand-made base-256 size the same way.
  const auto [code, out] = bsdtar_lists(dir / "base256.tar", bsdtar);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "a.txt\nc.bin\n");
  // What bsdtar writes passes in each tar format, long names (a pax record
  // or a GNU long-name member before the header) included.
  dir.write("src/mod/mod.txt", "name=M\n");
  dir.write("src/mod/" + std::string(90, 'l') + "/f.bin", std::string(3000, 'f'));
  for (const char* format : {"ustar", "pax", "gnutar"}) {
    const fs::path tar = dir / (std::string(format) + ".tar");
    std::string made;
    int made_code = -1;
    ASSERT_TRUE(run_capture(bsdtar, {u"--format", utf8_to_wide(format), u"-cf", tar, u"-C", dir / "src", u"."}, &made,
                            &made_code, 60000));
    ASSERT_EQ(made_code, 0) << made;
    const Checked got = check(tar);
    EXPECT_TRUE(got.whole) << format << ": " << wide_to_utf8(got.why);
  }
}

// Every refusal comes after at most one header per 512 bytes of the file,
// whatever the sizes say: a size that would take the walk back to an earlier
// header (the 1 KiB file that once made the check spin for ever), one past
// 63 bits whose top bits a 64-bit read drops, a negative one, and sizes far
// past the end. bsdtar refuses each of them too.
TEST(TarCheck, SizesPastTheFileAreRefusedAtOnce) {
  test::TempDir dir;
  const std::string a = member("a.txt", "hello");
  const std::string empty = header("first", octal(0));
  const std::u16string damaged = u"the archive is damaged: a member's size is out of range";
  const std::u16string cut = u"the download ended early: the archive is cut short";
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string why;
    const char* bsdtar_says;
  } cases[] = {
      // Wraps the offset back one block: the second header again and again.
      {"wraps.tar", empty + header("second", base256(0xFFFFFFFFFFFFFC00ull)), damaged, "Tar entry size overflow"},
      {"wraps-with-end.tar", empty + header("second", base256(0xFFFFFFFFFFFFFC00ull)) + kEnd, damaged,
       "Tar entry size overflow"},
      {"past-63-bits.tar", a + header("b", base256(0x8000000000000000ull)) + kEnd, damaged, "Tar entry size overflow"},
      // 2^88 with a zero low part: a read that keeps only 64 bits takes it for 0.
      {"past-64-bits.tar", a + header("b", base256(0, 0x01)) + kEnd + kEnd, damaged, "Tar entry size overflow"},
      {"negative.tar", a + header("b", std::string(12, '\xFF')) + kEnd, damaged, "negative size"},
      {"huge.tar", a + header("b", base256(std::uint64_t(1) << 62)) + kEnd, cut, "Truncated input file"},
      {"largest-octal.tar", a + header("b", std::string("77777777777") + '\0') + kEnd, cut,
       "Truncated input file"},
      {"one-byte-past.tar", a + header("b", octal(1025)) + std::string(1024, 'b'), cut, "Truncated input file"},
  };
  const fs::path bsdtar = find_tool(u"bsdtar");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.write(c.name, c.bytes);
    const Checked got = check(file);
    EXPECT_FALSE(got.whole);
    EXPECT_EQ(got.why, c.why);
    EXPECT_GE(got.turns, 1);
    EXPECT_LE(std::size_t(got.turns), c.bytes.size() / 512 + 1);
    if (bsdtar.empty()) continue;
    const auto [code, out] = bsdtar_lists(file, bsdtar);
    EXPECT_NE(code, 0) << out;
    EXPECT_NE(out.find(c.bsdtar_says), std::string::npos) << out;
  }
}

TEST(TarCheck, CutArchivesAreRefusedAndALongWalkStopsWhenCancelled) {
  test::TempDir dir;
  std::string tar;
  for (int i = 0; i < 2000; ++i) tar += member("m" + std::to_string(i), "x");
  const fs::path cut_tar = dir.write("cut.tar", tar);
  Checked got = check(cut_tar);
  EXPECT_FALSE(got.whole);
  EXPECT_EQ(got.why, u"the download ended early: the archive is cut short");
  // The padding of the last member cut.
  got = check(dir.write("cut-padding.tar", tar.substr(0, tar.size() - 100)));
  EXPECT_EQ(got.why, u"the download ended early: the archive is cut short");
  // A header cut in the middle, after a whole member.
  got = check(dir.write("cut-header.tar", tar.substr(0, 1024 + 300)));
  EXPECT_EQ(got.why, u"the download ended early: the archive is cut short");

  const fs::path whole = dir.write("long.tar", tar + kEnd);
  EXPECT_TRUE(check(whole).whole);
  // Asked before every header: a cancel stops the walk at the next one.
  got = check(whole, 10);
  EXPECT_FALSE(got.whole);
  EXPECT_EQ(got.why, u"cancelled");
  EXPECT_EQ(got.turns, 10);
}

}  // namespace
}  // namespace kvl
