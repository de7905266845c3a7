// The patch check against small extracted discs written by the test: its
// messages, the zero-range candidates and which one is kept, and the disc
// reader that serves the decoder.
#include "core/text.h"
#include "mods/patch_check.h"
#include "project/disc_manifest.h"
#include "tests/mods/patch_test_files.h"
#include "tests/mods/vcdiff_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::file_header;
using test::spill;
using test::window;
using test::WindowBuilder;
using test::WindowShape;

// One file of the test disc: its path under the disc folder, where it sits in the image, and its
// contents.
struct DiscFile {
  std::string path;
  std::uint64_t offset = 0;
  std::string bytes;
};

// The top 8 bits of each 32-bit draw become one byte. A fixed seed gives the same bytes on every
// run, so the images the tests expect are reproducible.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() >> 24);
  return s;
}

class PatchCheck : public testing::Test {
 protected:
  // Creates the disc folder before any test writes files or a manifest into it.
  void SetUp() override { fs::create_directories(disc_); }

  // Writes the files and their disc.manifest; returns the image they make.
  std::string make_disc(const std::vector<DiscFile>& files, std::uint64_t image_size) {
    DiscManifest manifest;
    manifest.disc_id = u"GKVEQZ";
    manifest.image_size = image_size;
    // The image starts as all zeros, so any stretch that no file covers reads as zero. That is
    // what the disc reader is expected to return for gaps.
    std::string image(image_size, '\0');
    for (const DiscFile& f : files) {
      spill(disc_ / f.path, f.bytes);
      // The third field is the offset inside the file, so 0 here makes each extent start at its
      // file's first byte.
      manifest.extents.push_back({f.offset, f.bytes.size(), 0, utf8_to_wide(f.path)});
      image.replace(f.offset, f.bytes.size(), f.bytes);
    }
    spill(disc_ / "disc.manifest", format_disc_manifest(manifest));
    return image;
  }

  // A patch whose windows copy the original image's segments whole, each
  // with the checksum of the original bytes.
  fs::path patch_over(const std::string& original, std::size_t window_size) {
    std::string bytes = file_header(0x04, test::varint(4) + "t//s");
    // Cuts the image into segments of window_size bytes, and the last one is shortened by the min.
    // For example, a 0x9000 image in 0x1000 windows gives 9 windows, and in 0x800 windows gives
    // 18.
    for (std::size_t at = 0; at < original.size(); at += window_size) {
      const std::size_t n = std::min(window_size, original.size() - at);
      WindowShape shape;
      shape.indicator = 0x05;
      shape.source_position = at;
      shape.source_length = n;
      // The checksum is taken from the original's bytes, so a window counts as matched only if the
      // disc's bytes at that segment equal the original.
      shape.adler32 = test::adler32_of(original.substr(at, n));
      bytes += window(WindowBuilder().copy(n, 0, 0), shape);
    }
    return write_patch(bytes);
  }

  fs::path write_patch(const std::string& bytes) {
    // Every call writes the same path, so each patch replaces the one before.
    const fs::path path = root_ / "patch.vcdiff";
    spill(path, bytes);
    return path;
  }

  test::TempFolder folder_;
  // Members are initialised in declaration order, so folder_ must come before root_, and root_
  // before disc_.
  fs::path root_ = folder_.path();
  fs::path disc_ = root_ / "disc";
};

// boot, a file, padding filled by this dump, a gap, a last file.
std::vector<DiscFile> sample_files() {
  // Layout: boot at 0 to 0x440, a.bin to 0x4000, padding of 0xAA bytes at 0x4000 to 0x6000, an
  // unlisted gap at 0x6000 to 0x7000, and "b c.bin" (with a space in its name) at 0x7000 to
  // 0x8000. An image size of 0x9000 leaves another unlisted tail.
  return {{"sys/boot.bin", 0, noise(0x440, 1)},
          {"files/a.bin", 0x440, noise(0x3BC0, 2)},
          {"files/Padding.bin", 0x4000, std::string(0x2000, '\xAA')},
          {"files/b c.bin", 0x7000, noise(0x1000, 3)}};
}

TEST_F(PatchCheck, MatchesTheUnchangedDisc) {
  const std::string image = make_disc(sample_files(), 0x9000);
  const PatchFit fit = check_patch(patch_over(image, 0x1000), disc_);
  EXPECT_TRUE(fit.ok);
  EXPECT_EQ(fit.windows, 9);
  EXPECT_EQ(fit.decoded, 9);
  EXPECT_EQ(fit.matched, 9);
  EXPECT_TRUE(fit.message.empty());
  EXPECT_TRUE(fit.zero_ranges.empty());   // the gap candidate ties and comes later
}

TEST_F(PatchCheck, KeepsThePaddingCandidateWhenItMatchesMore) {
  std::string original = make_disc(sample_files(), 0x9000);
  original.replace(0x4000, 0x2000, std::string(0x2000, '\0'));   // the author's dump
  const PatchFit fit = check_patch(patch_over(original, 0x800), disc_);
  EXPECT_TRUE(fit.ok);
  EXPECT_EQ(fit.windows, 18);
  EXPECT_EQ(fit.decoded, 12);
  EXPECT_EQ(fit.matched, 12);
  EXPECT_EQ(fit.zero_ranges, (std::vector<ZeroRange>{{0x4000, 0x2000}}));
}

TEST_F(PatchCheck, DecodedButUnmatchedStaysOk) {
  const std::string image = make_disc(sample_files(), 0x9000);
  std::string other = image;
  // Flips the low bit of every 0x100th byte. Each 0x1000 window then holds 16 changed bytes, so
  // every window still decodes but no checksum agrees.
  for (std::size_t i = 0; i < other.size(); i += 0x100) other[i] ^= 1;
  // Whatever the check writes to stderr is captured and thrown away, so it stays out of the test
  // output.
  testing::internal::CaptureStderr();
  const PatchFit fit = check_patch(patch_over(other, 0x1000), disc_);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fit.ok);
  EXPECT_EQ(fit.decoded, 9);
  EXPECT_EQ(fit.matched, 0);
  EXPECT_TRUE(fit.message.empty());
}

TEST_F(PatchCheck, MessagesForWhatCannotBeChecked) {
  // KVL_SOURCE_DIR is a macro that must be defined at build time, and the fixtures are read from
  // the source tree.
  const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "mods" / "data" / "vcdiff";
  // No disc yet: the patch's own readability is told first.
  EXPECT_EQ(check_patch(root_ / "missing.vcdiff", disc_).message, u"That file could not be read.");
  PatchFit fit = check_patch(fixtures / "none.vcdiff", disc_);
  EXPECT_FALSE(fit.ok);
  EXPECT_EQ(fit.message, u"The disc has not been extracted yet.");

  // The single extent here names no file, which the check reports as a manifest that lists no
  // files.
  spill(disc_ / "disc.manifest", "# comment\nimage_size 1000\nextent 0 10 0\n");
  EXPECT_EQ(check_patch(fixtures / "none.vcdiff", disc_).message, u"The disc manifest lists no files.");

  // Writes a full manifest over the nameless one, so the later cases get past the disc checks.
  make_disc(sample_files(), 0x9000);
  fit = check_patch(write_patch("not a patch at all"), disc_);
  EXPECT_FALSE(fit.ok);
  EXPECT_EQ(fit.message, u"That file is not an xdelta patch the game can read.");

  fit = check_patch(fixtures / "default.vcdiff", disc_);
  EXPECT_FALSE(fit.ok);
  EXPECT_EQ(fit.message,
            u"This patch uses secondary compression, which the launcher cannot read. Make it with "
            u"xdelta3 -S none.");

  // Every window's segment lies past the image: nothing decodes.
  WindowShape shape;
  shape.indicator = 0x01;
  shape.source_position = 0x10000;
  shape.source_length = 0x10;
  fit = check_patch(write_patch(file_header() + window(WindowBuilder().copy(0x10, 0, 0), shape)), disc_);
  // ok stays true even though a message is set, so callers cannot take a non-empty message to mean
  // failure.
  EXPECT_TRUE(fit.ok);
  EXPECT_EQ(fit.windows, 1);
  EXPECT_EQ(fit.decoded, 0);
  EXPECT_EQ(fit.message, u"The patch decodes against no part of this disc.");
}

TEST_F(PatchCheck, ZeroLengthFileDoesNotHideTheFileAtItsOffset) {
  std::vector<DiscFile> files = sample_files();
  // The empty file shares a.bin's offset 0x440 and comes before it in the list. A second empty
  // file shares the offset 0x7000 of "b c.bin".
  files.insert(files.begin() + 1, {"files/empty.bin", 0x440, ""});
  files.push_back({"files/also_empty.bin", 0x7000, ""});
  const std::string image = make_disc(files, 0x9000);
  const PatchFit fit = check_patch(patch_over(image, 0x1000), disc_);
  EXPECT_EQ(fit.matched, 9);

  // The reader itself, with the empty extent sorted after the real one.
  ExtractedDisc disc;
  // The read at 0x400 to 0x500 spans boot (0x400 to 0x440) and a.bin (0x440 to 0x500). The empty
  // extent at the same offset must not take a.bin's place.
  disc.extents = {{0, 0x440, 0, u"sys/boot.bin"}, {0x440, 0x3BC0, 0, u"files/a.bin"}, {0x440, 0, 0, u"files/empty.bin"}};
  for (const DiscExtent& e : disc.extents) disc.files.push_back(disc_ / e.path);
  disc.image_size = 0x4000;
  std::string got(0x100, '\0');
  ASSERT_TRUE(read_disc_range(&disc, 0x400, reinterpret_cast<std::uint8_t*>(got.data()), 0x100));
  EXPECT_TRUE(got == image.substr(0x400, 0x100));
}

TEST_F(PatchCheck, DiscReaderGapsEndsAndMissingFiles) {
  const std::string image = make_disc(sample_files(), 0x9000);
  spill(disc_ / "short.bin", "xyz");
  ExtractedDisc disc;
  // gone.bin is never written, so it cannot be opened. short.bin holds only "xyz", and its extent
  // starts at file offset 2, which is "z".
  disc.extents = {{0, 0x440, 0, u"sys/boot.bin"},
                  {0x6000, 0x100, 0, u"gone.bin"},
                  {0x7000, 0x1000, 0, u"files/b c.bin"},
                  {0x8000, 0x10, 2, u"short.bin"}};
  for (const DiscExtent& e : disc.extents) disc.files.push_back(disc_ / e.path);
  disc.image_size = 0x9000;
  auto read = [&](std::uint64_t offset, std::uint32_t n) -> std::optional<std::string> {
    std::string out(n, '\0');
    if (!read_disc_range(&disc, offset, reinterpret_cast<std::uint8_t*>(out.data()), n)) return std::nullopt;
    return out;
  };
  EXPECT_EQ(read(0x400, 0x100), image.substr(0x400, 0x40) + std::string(0xC0, '\0'));   // into a gap
  // gone.bin covers only 0x6000 to 0x6100, so 0x6FF0 to 0x7000 is a gap of zeros, followed by the
  // first 0x10 bytes of "b c.bin".
  EXPECT_EQ(read(0x6FF0, 0x20), std::string(0x10, '\0') + image.substr(0x7000, 0x10));
  EXPECT_EQ(read(0x8000, 4), "z" + std::string(3, '\0'));   // file offset 2; zeros past its end
  EXPECT_EQ(read(0x8001, 4), std::nullopt);                  // begins past the file's end
  // Past short.bin's 0x10-byte extent, the unlisted tail reads as zeros right up to the image end
  // at 0x9000.
  EXPECT_EQ(read(0x8FF0, 0x10), std::string(0x10, '\0'));
  EXPECT_EQ(read(0x8FF0, 0x20), std::nullopt);               // past the image
  EXPECT_EQ(read(0x6000, 1), std::nullopt);                  // file missing
  // Asked a second time, the missing file fails again.
  EXPECT_EQ(read(0x6000, 1), std::nullopt);
  EXPECT_EQ(read(0x10, 0x10), image.substr(0x10, 0x10));     // and back to a file that opens
}

// The first candidate is always empty, meaning nothing is zeroed. Gap candidates include the tail
// between the last extent and the image end, as in 0x300 to 0x400.
TEST(PatchCandidates, EmptyPaddingAndGapsInOrder) {
  const std::vector<DiscExtent> no_gaps = {{0, 0x100, 0, u"a"}, {0x100, 0x100, 0, u"b"}};
  EXPECT_EQ(zero_range_candidates(no_gaps, 0x200).size(), 1u);

  const std::vector<DiscExtent> gapped = {{0, 0x100, 0, u"a"}, {0x200, 0x100, 0, u"b"}};
  auto c = zero_range_candidates(gapped, 0x400);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1], (std::vector<ZeroRange>{{0x100, 0x100}, {0x300, 0x100}}));

  // A file named PADDING counts as padding here, just as Padding.bin does in the sample. Its
  // candidate comes before the gap candidate, and no tail gap appears because b ends at the image
  // size 0x300.
  const std::vector<DiscExtent> both = {{0, 0x100, 0, u"a"}, {0x100, 0x80, 0, u"files/PADDING"}, {0x200, 0x100, 0, u"b"}};
  c = zero_range_candidates(both, 0x300);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(c[0].empty());
  EXPECT_EQ(c[1], (std::vector<ZeroRange>{{0x100, 0x80}}));
  EXPECT_EQ(c[2], (std::vector<ZeroRange>{{0x180, 0x80}}));
}

}  // namespace
}  // namespace kvl
