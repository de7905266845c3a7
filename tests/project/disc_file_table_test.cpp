#include "project/disc_file_table.h"

#include "core/platform.h"
#include "core/text.h"
#include "project/disc_image.h"
#include "tests/project/project_test_util.h"
#include "tests/project/synthetic_disc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::SyntheticDisc;

struct RawEntry {
  std::uint8_t type;
  std::string name;      // empty: name offset points at the terminating zero of the root's slot
  std::uint32_t a, b;    // offset / parent, length / end index
};

// A table from raw entries; entry 0 (the root) gets its count from the list.
std::vector<std::uint8_t> make_table(std::vector<RawEntry> entries) {
  std::vector<std::uint8_t> t(entries.size() * 12);
  std::string names(1, '\0');   // offset 0: an empty name
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t name_at = 0;
    if (!entries[i].name.empty()) {
      name_at = static_cast<std::uint32_t>(names.size());
      names += entries[i].name + '\0';
    }
    t[i * 12] = entries[i].type;
    t[i * 12 + 1] = static_cast<std::uint8_t>(name_at >> 16);
    t[i * 12 + 2] = static_cast<std::uint8_t>(name_at >> 8);
    t[i * 12 + 3] = static_cast<std::uint8_t>(name_at);
    SyntheticDisc::put32(t, i * 12 + 4, entries[i].a);
    SyntheticDisc::put32(t, i * 12 + 8, i == 0 ? static_cast<std::uint32_t>(entries.size()) : entries[i].b);
  }
  t.insert(t.end(), names.begin(), names.end());
  return t;
}

std::vector<std::u16string> walk_paths(const std::vector<std::uint8_t>& table, std::u16string* error) {
  std::vector<FstFile> files;
  std::vector<std::u16string> paths;
  if (!walk_fst(table, files, error)) paths.push_back(u"<failed>");
  for (const FstFile& f : files) paths.push_back(f.path);
  return paths;
}

TEST(DiscFileTable, WalksNestedFoldersInTableOrder) {
  std::u16string error;
  EXPECT_TRUE(walk_paths(make_table({{1, "", 0, 0}}), &error).empty());
  const auto table = make_table({{1, "", 0, 0}, {1, "sub", 0, 3}, {0, "a.bin", 0x100, 4}, {0, "b.bin", 0x200, 5}});
  EXPECT_EQ(walk_paths(table, &error), (std::vector<std::u16string>{u"files/sub/a.bin", u"files/b.bin"}));
  std::vector<FstFile> files;
  ASSERT_TRUE(walk_fst(table, files, &error));
  EXPECT_EQ(files[1].offset, 0x200u);
  EXPECT_EQ(files[1].length, 5u);
  // An empty folder, and a folder that ends exactly at the table's end.
  EXPECT_EQ(walk_paths(make_table({{1, "", 0, 0}, {1, "e", 0, 2}, {1, "d", 0, 4}, {0, "x", 0, 1}}), &error),
            (std::vector<std::u16string>{u"files/d/x"}));
}

TEST(DiscFileTable, DamagedTablesFailWithTheirReason) {
  auto with_name_offset = [](std::uint32_t offset) {
    auto t = make_table({{1, "", 0, 0}, {0, "a", 0, 1}});
    t[12 + 3] = static_cast<std::uint8_t>(offset);
    return t;
  };
  auto unterminated = make_table({{1, "", 0, 0}, {0, "last", 0, 1}});
  unterminated.pop_back();
  auto short_names = make_table({{1, "", 0, 0}, {0, "a", 0, 1}});
  short_names.resize(20);
  const struct {
    const char* what;
    std::vector<std::uint8_t> table;
    std::u16string error;
  } cases[] = {
      {"tiny", {1, 0, 0}, u"the disc's file table is too small"},
      {"count past end", short_names, u"the disc's file table name area is past its end"},
      {"folder past end", make_table({{1, "", 0, 0}, {1, "sub", 0, 4}, {0, "a", 0, 1}}),
       u"directory files/sub ends past the file table"},
      {"folder ends at itself", make_table({{1, "", 0, 0}, {1, "sub", 0, 1}, {0, "a", 0, 1}}),
       u"directory files/sub ends before its own entry"},
      // "in" would take "a" along, and the walk would then list "a" again
      // beside "out": a chain of such folders multiplies the list.
      {"folder past its parent", make_table({{1, "", 0, 0}, {1, "out", 0, 3}, {1, "in", 0, 4}, {0, "a", 0, 1}}),
       u"directory files/out/in ends past the folder that holds it"},
      {"name is zero byte", with_name_offset(0), u"a file table name is missing or unterminated"},
      {"name past table", with_name_offset(200), u"a file table name is missing or unterminated"},
      {"unterminated", unterminated, u"a file table name is missing or unterminated"},
  };
  for (const auto& c : cases) {
    std::u16string error;
    std::vector<FstFile> files;
    EXPECT_FALSE(walk_fst(c.table, files, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(DiscFileTable, DeepNestingNeitherRecursesNorGrowsWithoutBound) {
  // 300000 folders, each holding the next: a recursive walk would overflow
  // the stack long before the end.
  const std::uint32_t depth = 300000;
  std::vector<RawEntry> entries{{1, "", 0, 0}};
  for (std::uint32_t i = 1; i <= depth; ++i) entries.push_back({1, "d", i - 1, depth + 2});
  entries.push_back({0, "f", 0, 1});
  std::u16string error;
  std::vector<FstFile> files;
  EXPECT_FALSE(walk_fst(make_table(entries), files, &error));
  EXPECT_EQ(error, u"a file table path is too long");

  // A few thousand files inside 1000 nested folders: each keeps a path of
  // 2000 characters, so a table of 70 KB would name tens of megabytes.
  entries.assign(1, {1, "", 0, 0});
  const std::uint32_t files_inside = 5000, end = 1 + 1000 + files_inside;
  for (std::uint32_t i = 1; i <= 1000; ++i) entries.push_back({1, "d", i - 1, end});
  for (std::uint32_t i = 0; i < files_inside; ++i) entries.push_back({0, "f", 0, 1});
  files.clear();
  EXPECT_FALSE(walk_fst(make_table(entries), files, &error));
  EXPECT_EQ(error, u"the disc's file table names more files than a disc can hold");
  EXPECT_LT(files.size(), files_inside);
  files.clear();

  // Deep but within reach of a real file system still works.
  entries.assign(1, {1, "", 0, 0});
  for (std::uint32_t i = 1; i <= 500; ++i) entries.push_back({1, "d", i - 1, 502});
  entries.push_back({0, "f", 0, 1});
  ASSERT_TRUE(walk_fst(make_table(entries), files, &error)) << wide_to_utf8(error);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path.size(), 5 + 500 * 2 + 2);
}

TEST(DiscFileTable, SafeRelativePaths) {
  const struct {
    std::u16string in;
    bool ok;
    std::u16string out;
  } cases[] = {
      {u"files/./a//b/../c.bin", true, u"files/a/b/c.bin"},
      {u"files/my file.bin", true, u"files/my file.bin"},
      {u"files/ünï.bin", true, u"files/ünï.bin"},
      {u".", false, u"."},
      {u"..", false, u".."},
      {u"/", false, u"/"},
      {u"files/a\\b", false, u"files/a\\b"},
      {u"files/c:x", false, u"files/c:x"},
      {u"files/a\nextent 0 1 0 sys/main.dol", false, u"files/a\nextent 0 1 0 sys/main.dol"},
      {u"files/tab\there", false, u"files/tab\there"},
      {u"files/del\x7f", false, u"files/del\x7f"},
  };
  for (const auto& c : cases) {
    std::u16string path = c.in;
    EXPECT_EQ(make_safe_relative_path(path), c.ok) << wide_to_utf8(c.in);
    EXPECT_EQ(path, c.out) << wide_to_utf8(c.in);
  }
}

TEST(DiscFileTable, PathClashesIgnoreLetterCaseAndCatchFileFolderMixes) {
  const struct {
    std::vector<std::u16string> paths;
    std::ptrdiff_t clash;
  } cases[] = {
      {{u"files/a", u"files/b", u"files/d/a"}, -1},
      {{u"files/a", u"files/b", u"files/a"}, 2},
      {{u"files/Data/X.bin", u"files/data/x.BIN"}, 1},
      {{u"files/a", u"files/a/b"}, 1},
      {{u"files/a/b/c", u"files/a/b"}, 1},
      {{u"files/a/b/c", u"files/a/x", u"files/a"}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(find_path_clash(c.paths), c.clash) << wide_to_utf8(c.paths.back());
}

class OffsetShift : public ::testing::Test {
 protected:
  // A sparse image of the given size holding the disc's header area and, when
  // asked, non-zero bytes at the given place.
  std::unique_ptr<DiscImage> image(std::uint64_t size, bool magic, std::uint64_t data_at = 0) {
    SyntheticDisc disc;
    disc.gamecube_magic = magic;
    disc.build();
    const fs::path p = dir_ / ("disc" + std::to_string(++count_) + ".iso");
    disc.write_iso(p);
    fs::resize_file(p, size);
    if (data_at) {
      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(data_at));
      f.write(std::string(0x1000, 'x').data(), 0x1000);
    }
    std::u16string error;
    return DiscImage::open(p, &error);
  }

  test::ProjectTempDir tmp_;
  const fs::path dir_ = tmp_.path();
  int count_ = 0;
};

TEST_F(OffsetShift, ChoosesByImageSizeProbesAndTheMagicWord) {
  constexpr std::uint64_t MiB = 1 << 20;
  std::u16string error;
  const auto ends_at = [](std::uint64_t stored_end) {
    return make_table({{1, "", 0, 0}, {0, "big", static_cast<std::uint32_t>(stored_end - 0x10000), 0x10000},
                       {0, "small", 0x8000, 3}});
  };
  // Large enough that shift 2 is impossible: 0 without probing.
  auto no_magic = image(1280 * MiB, false);
  EXPECT_EQ(fst_offset_shift(ends_at(512 * MiB), *no_magic, 1280 * MiB, &error), 0);
  // Files ending at 256 MiB: shift 2 is tried first, then 0; when neither
  // probe finds data the first candidate stands.
  EXPECT_EQ(fst_offset_shift(ends_at(256 * MiB), *no_magic, 1280 * MiB, &error), 2);
  auto shifted = image(1280 * MiB, false, (256 * MiB - 0x10000) * 4 + 0x4000);
  EXPECT_EQ(fst_offset_shift(ends_at(256 * MiB), *shifted, 1280 * MiB, &error), 2);
  auto unshifted = image(1280 * MiB, false, 256 * MiB - 0x10000 + 0x4000);
  EXPECT_EQ(fst_offset_shift(ends_at(256 * MiB), *unshifted, 1280 * MiB, &error), 0);
  EXPECT_EQ(fst_offset_shift(ends_at(2048 * MiB), *no_magic, 1280 * MiB, &error), -1);
  EXPECT_EQ(error, u"the disc file table does not fit in the image (1342177280 bytes)");

  // With the GameCube magic word the stored offsets are byte offsets, even
  // when the probe would find data at the shifted place (junk padding, or a
  // CISO whose size is its whole map span).
  auto gamecube = image(1280 * MiB, true, (256 * MiB - 0x10000) * 4 + 0x4000);
  EXPECT_EQ(fst_offset_shift(ends_at(256 * MiB), *gamecube, 1280 * MiB, &error), 0);
  EXPECT_EQ(fst_offset_shift(ends_at(2048 * MiB), *gamecube, 1280 * MiB, &error), -1);
  EXPECT_EQ(fst_offset_shift(make_table({{1, "", 0, 0}}), *gamecube, 1280 * MiB, &error), 0);
  EXPECT_EQ(fst_offset_shift(make_table({{1, "", 0, 0}}), *no_magic, 1280 * MiB, &error), 2);
}

}  // namespace
}  // namespace kvl
