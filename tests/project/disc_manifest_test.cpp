/*
 * Checks that a disc manifest is written as text and read back. format_disc_manifest writes a
 * header comment, then disc_id, dol_sha1, image_size and one extent line per entry, in order.
 * parse_disc_manifest rebuilds the struct from UTF-16 text and skips lines it cannot use instead
 * of failing. The file functions carry the same text to disk and back.
 */
#include "project/disc_manifest.h"

#include "core/platform.h"
#include "core/text.h"
#include "tests/project/project_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kvl {
namespace {

TEST(DiscManifest, FormatsEveryLineAsTheRuntimeReadsIt) {
  DiscManifest m;
  m.disc_id = u"GKVEQZ";
  m.dol_sha1 = u"0123456789abcdef0123456789abcdef01234567";
  // 0x100000000 needs 33 bits, so this value must survive as nine hex digits and not be cut to 32
  // bits.
  m.image_size = 0x100000000ull;
  // Fields print as disc offset, length, file offset, then path. Numbers are lowercase hex without
  // 0x, padded to eight digits, and wider ones such as 0x123456789 keep all nine.
  m.extents = {{0, 0x440, 0, u"sys/boot.bin"},
               {0x440, 0x2000, 0, u"sys/bi2.bin"},
               {0x5000, 0, 0, u"files/empty.bin"},
               {0x123456789ull, 0x10, 0, u"files/dir/my file.bin"}};
  EXPECT_EQ(format_disc_manifest(m),
            "# GameCube disc manifest: offsets of the files beside it, extents to read them\n"
            "disc_id GKVEQZ\n"
            "dol_sha1 0123456789abcdef0123456789abcdef01234567\n"
            "image_size 100000000\n"
            "extent 00000000 00000440 00000000 sys/boot.bin\n"
            "extent 00000440 00002000 00000000 sys/bi2.bin\n"
            "extent 00005000 00000000 00000000 files/empty.bin\n"
            "extent 123456789 00000010 00000000 files/dir/my file.bin\n");

  // An empty disc_id still gets its line, ending after the space. 0x7FF8 × 0x200000 is
  // 0xFFF000000, so the line reads fff000000.
  DiscManifest full_map;
  full_map.image_size = 0x7FF8ull * 0x200000;
  const std::string text = format_disc_manifest(full_map);
  EXPECT_NE(text.find("\ndisc_id \n"), std::string::npos);
  EXPECT_NE(text.find("\nimage_size fff000000\n"), std::string::npos);
}

TEST(DiscManifest, ReadsBackWhatItWritesIncludingLongAndOddPaths) {
  DiscManifest m;
  m.disc_id = u"GKVE";
  m.dol_sha1 = u"da39a3ee5e6b4b0d3255bfef95601890afd80709";
  m.image_size = 0x57058000;
  m.extents = {{0x2440, 0x1234, 0, u"sys/apploader.img"},
               {0x9000, 7, 3, u"files/a  b/ünï cödé.bin"},
               {0x10000, 1, 0, u"files/" + std::u16string(5000, u'x')}};
  // format yields UTF-8 and parse takes UTF-16, hence utf8_to_wide. The doubled space, the
  // accented letters and the 5000-character path must all come back unchanged.
  const DiscManifest back = parse_disc_manifest(utf8_to_wide(format_disc_manifest(m)));
  EXPECT_EQ(back.disc_id, m.disc_id);
  EXPECT_EQ(back.dol_sha1, m.dol_sha1);
  EXPECT_EQ(back.image_size, m.image_size);
  ASSERT_EQ(back.extents.size(), m.extents.size());
  for (std::size_t i = 0; i < m.extents.size(); ++i) {
    EXPECT_EQ(back.extents[i].disc_offset, m.extents[i].disc_offset);
    EXPECT_EQ(back.extents[i].length, m.extents[i].length);
    EXPECT_EQ(back.extents[i].file_offset, m.extents[i].file_offset);
    EXPECT_EQ(back.extents[i].path, m.extents[i].path);
  }
}

TEST(DiscManifest, ParsingIsLenientAboutLineEndsAndSkipsBadLines) {
  // CRLF, blank and # lines, padded keys and a last line without LF are all accepted, and numbers
  // read as hex with or without 0x. An extent is dropped for a non-hex digit, a missing path, or
  // seventeen hex digits overflowing 64 bits.
  const DiscManifest m = parse_disc_manifest(
      u"# comment\r\n\r\n  disc_id  GKVE01 \r\n"
      u"image_size 0x1000\r\n"
      u"extent 10 20 0 files/ok.bin\r\n"
      u"extent 1g 20 0 files/bad-number.bin\n"
      u"extent 10 20 0\n"
      u"extent 10000000000000000 1 0 files/too-big.bin\n"
      u"unknown line\n"
      u"extent 0x30 40 0 files/last.bin");
  EXPECT_EQ(m.disc_id, u"GKVE01");
  EXPECT_EQ(m.image_size, 0x1000u);
  // Only the first and last extent lines survive; "10" reads as 0x10, not ten.
  ASSERT_EQ(m.extents.size(), 2u);
  EXPECT_EQ(m.extents[0].path, u"files/ok.bin");
  EXPECT_EQ(m.extents[0].disc_offset, 0x10u);
  EXPECT_EQ(m.extents[0].length, 0x20u);
  EXPECT_EQ(m.extents[1].disc_offset, 0x30u);
  EXPECT_EQ(m.extents[1].path, u"files/last.bin");
}

// Found by the fuzzer: the mods subsystem opens every extent's path below the
// disc folder, so a hand-made manifest could have it read any file.
TEST(DiscManifest, PathsThatLeaveTheDiscFolderAddNothing) {
  // Parent or dot segments, absolute and drive paths, empty segments, a trailing slash,
  // backslashes and control characters each leave the extent out.
  const char16_t* refused[] = {u"../../etc/passwd", u"/etc/shadow", u"files/../../x", u"files/./a",
                               u"files//a", u"files/a/", u"C:/x", u"files\\..\\x", u"a\x01b", u".."};
  for (const char16_t* path : refused) {
    const DiscManifest m = parse_disc_manifest(u"extent 0 10 0 " + std::u16string(path) + u"\n");
    EXPECT_TRUE(m.extents.empty()) << wide_to_utf8(path);
  }
  // Dots inside a name are kept; only a whole . or .. segment is refused.
  const DiscManifest kept = parse_disc_manifest(u"extent 0 10 0 files/..hidden/a..b\n");
  ASSERT_EQ(kept.extents.size(), 1u);
  EXPECT_EQ(kept.extents[0].path, u"files/..hidden/a..b");
}

TEST(DiscManifest, FileRoundTripAndMissingFile) {
  test::ProjectTempDir tmp;
  const std::filesystem::path dir = tmp.path();
  DiscManifest m;
  m.disc_id = u"GKVE";
  m.extents = {{0, 0x440, 0, u"sys/boot.bin"}};
  ASSERT_TRUE(write_disc_manifest(dir / "disc.manifest", m));
  DiscManifest back;
  std::u16string error;
  ASSERT_TRUE(read_disc_manifest(dir / "disc.manifest", back, &error));
  EXPECT_EQ(back.extents.size(), 1u);
  // A missing file returns false and sets error to "cannot read " followed by the path text.
  EXPECT_FALSE(read_disc_manifest(dir / "missing.manifest", back, &error));
  EXPECT_EQ(error, u"cannot read " + path_text(dir / "missing.manifest"));
}

}  // namespace
}  // namespace kvl
