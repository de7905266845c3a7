#include "project/disc_image.h"

#include "core/platform.h"
#include "core/text.h"
#include "tests/project/project_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

namespace kvl {
namespace {

namespace fs = std::filesystem;

class DiscImageTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // A CISO with the given map bytes; stored block k holds the byte k + 1.
  fs::path ciso(std::uint32_t block_size, const std::vector<std::uint8_t>& map,
                std::size_t stored_blocks, std::size_t cut = 0) {
    std::vector<std::uint8_t> bytes(0x8000, 0);
    bytes[0] = 'C', bytes[1] = 'I', bytes[2] = 'S', bytes[3] = 'O';
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(block_size >> (8 * i));
    std::copy(map.begin(), map.end(), bytes.begin() + 8);
    for (std::size_t k = 0; k < stored_blocks; ++k) bytes.insert(bytes.end(), block_size, static_cast<std::uint8_t>(k + 1));
    bytes.resize(bytes.size() - cut);
    return write("image.ciso", bytes);
  }

  std::unique_ptr<DiscImage> open(const fs::path& p) {
    std::u16string error;
    auto image = DiscImage::open(p, &error);
    EXPECT_TRUE(image) << wide_to_utf8(error);
    return image;
  }

  test::ProjectTempDir tmp_;
  const fs::path dir_ = tmp_.path();
};

TEST_F(DiscImageTest, PlainIsoReadsExactLengthsAndZeroFillsPastTheFile) {
  std::vector<std::uint8_t> bytes(0x1000);
  std::iota(bytes.begin(), bytes.end(), 0);
  auto image = open(write("disc.iso", bytes));
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->is_ciso());
  EXPECT_EQ(image->logical_size(), 0x1000u);

  std::vector<std::uint8_t> out{1, 2, 3};
  std::u16string error;
  ASSERT_TRUE(image->read_at(0xFF0, 0x20, out, &error));
  ASSERT_EQ(out.size(), 0x20u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], static_cast<std::uint8_t>(0xF0 + i));
  for (int i = 16; i < 32; ++i) EXPECT_EQ(out[i], 0);

  EXPECT_FALSE(image->read_at(0x1000, 1, out, &error));
  EXPECT_EQ(error, u"read of 1 bytes at 0x1000 is past the end of the image");
  EXPECT_TRUE(image->read_at(0x5000, 0, out, &error));
  EXPECT_TRUE(out.empty());
}

TEST_F(DiscImageTest, CisoReadsStoredBlocksAndZerosForTheRest) {
  auto image = open(ciso(0x8000, {1, 0, 1, 2}, 2));
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->is_ciso());
  EXPECT_EQ(image->logical_size(), 0x7FF8ull * 0x8000);

  std::vector<std::uint8_t> out;
  std::u16string error;
  ASSERT_TRUE(image->read_at(0x8000, 0x8000, out, &error));
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 0x8000);
  ASSERT_TRUE(image->read_at(0x10000, 0x8000, out, &error));
  EXPECT_EQ(std::count(out.begin(), out.end(), 2), 0x8000);   // the second stored block
  ASSERT_TRUE(image->read_at(0x7FF0, 0x20, out, &error));      // across blocks 0 and 1
  EXPECT_EQ(std::count(out.begin(), out.begin() + 16, 1), 16);
  EXPECT_EQ(std::count(out.begin() + 16, out.end(), 0), 16);
  ASSERT_TRUE(image->read_at(0x18000, 0x8000, out, &error));   // map byte 2: not stored
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 0x8000);
  ASSERT_TRUE(image->read_at(0x7FF7ull * 0x8000, 0x10, out, &error));   // last block of the map
  EXPECT_FALSE(image->read_at(0x7FF8ull * 0x8000, 1, out, &error));
}

TEST_F(DiscImageTest, CisoCutShortFailsOnlyWhereAStoredBlockIsMissing) {
  auto image = open(ciso(0x8000, {1, 0, 1}, 2, 0x100));
  ASSERT_TRUE(image);
  std::vector<std::uint8_t> out;
  std::u16string error;
  EXPECT_TRUE(image->read_at(0, 0x8000, out, &error));
  EXPECT_TRUE(image->read_at(0x8000, 0x8000, out, &error));
  EXPECT_FALSE(image->read_at(0x10000, 0x8000, out, &error));
  EXPECT_EQ(error, u"the CISO is shorter than its block table says");
}

// An image cut after it was opened (overwritten, or rewritten by a share)
// must not read as zeros where it had bytes: that would make a wrong disc
// that looks right. Past the file as it was opened, zeros stay the rule.
TEST_F(DiscImageTest, AnImageCutAfterOpeningFailsWhereItHadBytes) {
  std::vector<std::uint8_t> bytes(0x3000, 0xAB);
  const fs::path iso = write("disc.iso", bytes);
  auto image = open(iso);
  ASSERT_TRUE(image);
  fs::resize_file(iso, 0x1800);
  std::vector<std::uint8_t> out;
  std::u16string error;
  EXPECT_TRUE(image->read_at(0x1000, 0x800, out, &error));
  EXPECT_FALSE(image->read_at(0x1000, 0x1000, out, &error));
  EXPECT_EQ(error,
            u"the image changed or ended early while it was read: 2048 bytes at 0x1800 are missing\n\n"
            u"Let whatever is writing the image finish, and extract again.");
  EXPECT_FALSE(image->read_at(0x2000, 0x10, out, &error));
  EXPECT_EQ(error.rfind(u"the image changed or ended early while it was read: 16 bytes at 0x2000 are", 0), 0u);

  // A CISO whose map stores nothing reads zeros past its file, cut or not.
  auto empty_map = open(ciso(0x100, {0, 0, 0}, 0));
  ASSERT_TRUE(empty_map);
  EXPECT_TRUE(empty_map->read_at(0x9000, 0x100, out, &error));

  // A CISO cut after opening says so; one cut before says its table is wrong.
  const fs::path cut = ciso(0x8000, {1, 0, 1}, 2);
  auto stored = open(cut);
  ASSERT_TRUE(stored);
  fs::resize_file(cut, 0x8000 + 0x8000 + 0x4000);
  EXPECT_TRUE(stored->read_at(0, 0x8000, out, &error));
  EXPECT_FALSE(stored->read_at(0x10000, 0x8000, out, &error));
  EXPECT_EQ(error.rfind(u"the image changed or ended early while it was read: 16384 bytes at 0x14000 are", 0),
            0u)
      << wide_to_utf8(error);
  auto reopened = open(cut);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(reopened->read_at(0x10000, 0x8000, out, &error));
  EXPECT_EQ(error, u"the CISO is shorter than its block table says");
}

TEST_F(DiscImageTest, OddHeadersAndOpenFailures) {
  // A map that stores nothing: read as a plain image whose size is the map's span.
  auto empty_map = open(ciso(0x100, {0, 0, 0}, 0));
  ASSERT_TRUE(empty_map);
  EXPECT_FALSE(empty_map->is_ciso());
  EXPECT_EQ(empty_map->logical_size(), 0x100u * 0x7FF8);
  std::vector<std::uint8_t> out;
  std::u16string error;
  ASSERT_TRUE(empty_map->read_at(0, 4, out, &error));
  EXPECT_EQ(std::string(out.begin(), out.end()), "CISO");

  auto seven = open(write("seven.iso", {'C', 'I', 'S', 'O', 1, 2, 3}));
  ASSERT_TRUE(seven);
  EXPECT_FALSE(seven->is_ciso());
  EXPECT_EQ(seven->logical_size(), 7u);

  EXPECT_FALSE(DiscImage::open(write("zero.ciso", {'C', 'I', 'S', 'O', 0, 0, 0, 0, 1}), &error));
  EXPECT_EQ(error, u"the CISO header has a block size of zero");
  EXPECT_FALSE(DiscImage::open(dir_ / "missing.iso", &error));
  EXPECT_EQ(error, u"cannot open " + path_text(dir_ / "missing.iso") + u": No such file or directory");
  EXPECT_FALSE(DiscImage::open(dir_, &error));   // a folder where the image should be
}

TEST(DiscImageConversion, DecidedByTheExtensionAlone) {
  const struct {
    const char* name;
    bool convert;
  } cases[] = {{"Game.ISO", false}, {"disc.ciso", false}, {"/x/y.iso/disc.CiSo", false},
               {"disc.rvz", true},  {"disc.iso.rvz", true}, {"disc", true},
               {"disc.iso.", true}, {".iso", false}};
  for (const auto& c : cases) EXPECT_EQ(needs_conversion(c.name), c.convert) << c.name;
}

// Six printable ASCII characters are a disc ID; the zeros a PC DVD image
// begins with, blanks, control characters and anything past ASCII are not.
TEST(DiscImageId, SixPrintableCharactersAreADiscId) {
  const struct {
    std::u16string id;
    bool disc;
  } cases[] = {{u"GKVEQZ", true},           {u"G4Q-01", true},           {std::u16string(6, u'\0'), false},
               {u"GKVEQ", false},           {u"GKVEQZ0", false},         {u"GKV EQ", false},
               {u"GKVEQ\n", false},         {u"GKVEQ\x7F", false},       {u"GKVEQ\uFFFD", false},
               {u"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_disc_id(c.id), c.disc) << wide_to_utf8(c.id);
}

}  // namespace
}  // namespace kvl
