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

// The check's two refusals of an archive that cannot be whole.
const std::u16string kDamaged = u"the archive is damaged: a member's size is out of range";
const std::u16string kCut = u"the download ended early: the archive is cut short";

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

// An archive the check must refuse, and what bsdtar says of it.
struct Refused {
  const char* name;
  std::string bytes;
  std::u16string why;
  const char* bsdtar_says;
};

// Each archive is refused for its reason after at most one turn per 512
// bytes, and bsdtar (when given) refuses it too.
void expect_refused(test::TempDir& dir, const std::vector<Refused>& cases, const fs::path& bsdtar) {
  for (const Refused& c : cases) {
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
  const std::u16string& damaged = kDamaged;
  const std::u16string& cut = kCut;
  const std::vector<Refused> cases = {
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
  expect_refused(dir, cases, find_tool(u"bsdtar"));
}

TEST(TarCheck, CutArchivesAreRefusedAndALongWalkStopsWhenCancelled) {
  test::TempDir dir;
  std::string tar;
  for (int i = 0; i < 2000; ++i) tar += member("m" + std::to_string(i), "x");
  const fs::path cut_tar = dir.write("cut.tar", tar);
  Checked got = check(cut_tar);
  EXPECT_FALSE(got.whole);
  EXPECT_EQ(got.why, kCut);
  // The padding of the last member cut.
  got = check(dir.write("cut-padding.tar", tar.substr(0, tar.size() - 100)));
  EXPECT_EQ(got.why, kCut);
  // A header cut in the middle, after a whole member.
  got = check(dir.write("cut-header.tar", tar.substr(0, 1024 + 300)));
  EXPECT_EQ(got.why, kCut);

  const fs::path whole = dir.write("long.tar", tar + kEnd);
  EXPECT_TRUE(check(whole).whole);
  // Asked before every header: a cancel stops the walk at the next one.
  got = check(whole, 10);
  EXPECT_FALSE(got.whole);
  EXPECT_EQ(got.why, u"cancelled");
  EXPECT_EQ(got.turns, 10);
}

// What GNU tar writes for a sparse file in the old GNU format (a map that
// goes on in extension blocks before the data) and a pax header whose "size"
// record differs from the header's field: whole, they pass as bsdtar takes
// them; cut, or with a pax size bsdtar refuses, they are refused.
TEST(TarCheck, SparseMembersAndPaxSizesAreWalkedAsBsdtarWalksThem) {
  const fs::path bsdtar = find_tool(u"bsdtar"), gnu_tar = find_tool(u"tar"), python = find_tool(u"python3");
  if (bsdtar.empty() || gnu_tar.empty() || python.empty()) GTEST_SKIP() << "bsdtar, GNU tar and python3 are needed";
  test::TempDir dir;
  // 30 stretches of data with holes between: the header holds 4 map
  // entries, two extension blocks the rest.
  std::string sparse_made;
  int code = -1;
  fs::create_directories(dir / "src");
  ASSERT_TRUE(run_capture(python, {u"-c", u"import sys\nf = open(sys.argv[1], 'wb')\nfor i in range(30):\n"
                                          u"    f.seek(i * 65536)\n    f.write(b'D' * 100)\nf.truncate(30 * 65536 + 4096)\n",
                                   dir / "src/sparse.bin"},
                          &sparse_made, &code, 60000));
  ASSERT_EQ(code, 0) << sparse_made;
  const fs::path sparse = dir / "sparse.tar";
  ASSERT_TRUE(run_capture(gnu_tar, {u"--sparse", u"--format=oldgnu", u"-cf", sparse, u"-C", dir / "src", u"sparse.bin"},
                          &sparse_made, &code, 60000));
  ASSERT_EQ(code, 0) << sparse_made;
  const std::string sparse_bytes = test::read_bytes(sparse);
  ASSERT_EQ(sparse_bytes[156], 'S');
  ASSERT_NE(sparse_bytes[482], 0);        // the map goes on after the header
  ASSERT_NE(sparse_bytes[512 + 504], 0);  // and after the first extension block

  // A pax archive from python's tarfile with the member's size in a pax
  // record; the header's own field then says 0, as writers of members too
  // large for the field leave it.
  const std::string pax_script =
      "import io, sys, tarfile\n"
      "buf = io.BytesIO()\n"
      "with tarfile.open(fileobj=buf, mode='w', format=tarfile.PAX_FORMAT) as t:\n"
      "    i = tarfile.TarInfo('big.bin'); i.size = 3000; i.pax_headers = {'size': sys.argv[2]}\n"
      "    t.addfile(i, io.BytesIO(b'p' * 3000))\n"
      "    i = tarfile.TarInfo('after.txt'); i.size = 5\n"
      "    t.addfile(i, io.BytesIO(b'hello'))\n"
      "b = bytearray(buf.getvalue())\n"
      "at = 512 + (int(b[124:135], 8) + 511) // 512 * 512\n"
      "b[at + 124:at + 136] = b'00000000000\\0'\n"
      "b[at + 148:at + 156] = b' ' * 8\n"
      "b[at + 148:at + 156] = ('%06o\\0 ' % sum(b[at:at + 512])).encode()\n"
      "open(sys.argv[1], 'wb').write(b)\n";
  auto pax = [&](const char* name, const char* size_record) {
    std::string out;
    int made = -1;
    EXPECT_TRUE(run_capture(python, {u"-c", utf8_to_wide(pax_script), dir / name, utf8_to_wide(size_record)}, &out,
                            &made, 60000));
    EXPECT_EQ(made, 0) << out;
    return dir / name;
  };
  const fs::path pax_whole = pax("pax.tar", "3000");
  const std::string pax_bytes = test::read_bytes(pax_whole);

  for (const fs::path& whole : {sparse, pax_whole}) {
    SCOPED_TRACE(whole.filename().string());
    const Checked got = check(whole);
    EXPECT_TRUE(got.whole) << wide_to_utf8(got.why);
    EXPECT_LE(std::size_t(got.turns), fs::file_size(whole) / 512 + 1);
    EXPECT_EQ(bsdtar_lists(whole, bsdtar).first, 0);
  }

  const std::u16string& cut = kCut;
  const std::u16string& damaged = kDamaged;
  const std::vector<Refused> cases = {
      {"sparse-cut-in-the-map.tar", sparse_bytes.substr(0, 512 + 512 + 100), cut, "Truncated"},
      {"sparse-cut-after-the-map.tar", sparse_bytes.substr(0, 3 * 512), cut, "Truncated"},
      {"sparse-cut-in-the-data.tar", sparse_bytes.substr(0, 3 * 512 + 4096), cut, "Truncated"},
      {"pax-cut-in-the-data.tar", pax_bytes.substr(0, 3 * 512 + 1024), cut, "Truncated"},
      {"pax-size-past-the-file.tar", test::read_bytes(pax("pax-big.tar", "99999")), cut, "Truncated"},
      {"pax-negative.tar", test::read_bytes(pax("pax-negative.tar", "-5")), damaged, "negative"},
      {"pax-past-63-bits.tar", test::read_bytes(pax("pax-huge.tar", "99999999999999999999")), damaged, "overflow"},
  };
  expect_refused(dir, cases, bsdtar);

  // A cancel is heard in the sparse map's extension blocks too.
  const Checked stopped = check(sparse, 2);
  EXPECT_FALSE(stopped.whole);
  EXPECT_EQ(stopped.why, u"cancelled");
  EXPECT_EQ(stopped.turns, 2);
}

}  // namespace
}  // namespace kvl
