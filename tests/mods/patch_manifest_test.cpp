// patch.manifest: the launcher's writer and readers, and the runtime's reader
// of the same file.
#include "core/platform.h"
#include "core/text.h"
#include "mods/patch_manifest.h"
#include "mods/vcdiff.h"
#include "tests/mods/patch_test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace kvl {
namespace {

namespace fs = std::filesystem;

class PatchManifest : public testing::Test {
 protected:
  void put(const std::string& text) { test::spill(file_, text); }

  // The runtime's view of the file.
  bool load(PatchConfig& config, std::string* error = nullptr) {
    return load_patch_manifest(file_.string(), config, error);
  }

  test::TempFolder folder_;
  fs::path disc_ = folder_.path();
  fs::path file_ = disc_ / "patch.manifest";
};

TEST(PatchLines, SplitKeepsEmptyLinesAndDropsCarriageReturns) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"", {}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"\n", {u""}},
      {u"x\ry", {u"xy"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines);
}

TEST_F(PatchManifest, WritesOnceAndRemoves) {
  const fs::path patch = "/games/patches/My Patch.xdelta";
  const std::vector<ZeroRange> ranges = {{0x4000, 0x2000}, {0x1234560, 0x10}};
  EXPECT_TRUE(write_patch_manifest(disc_, patch, ranges));
  EXPECT_EQ(read_file(file_),
            u"# Written by the launcher: the patch this disc is played with.\n"
            u"patch delta /games/patches/My Patch.xdelta\n"
            u"patch zero 4000 2000\n"
            u"patch zero 1234560 10\n");
  const auto written = fs::last_write_time(file_);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(write_patch_manifest(disc_, patch, ranges));
  EXPECT_EQ(fs::last_write_time(file_), written);

  // The runtime reads back what was written.
  PatchConfig config;
  ASSERT_TRUE(load(config));
  EXPECT_EQ(config.delta, patch.string());
  EXPECT_EQ(config.zero_ranges, ranges);

  EXPECT_TRUE(write_patch_manifest(disc_, "", {}));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_FALSE(write_patch_manifest(disc_, "", {}));
}

// "Nothing to do" and "could not" both return false; only the second says why.
TEST_F(PatchManifest, SaysWhyWhenTheFileDoesNotSayWhatWasAsked) {
  std::u16string error = u"stale";
  ASSERT_TRUE(write_patch_manifest(disc_, "/p/a.xdelta", {}, &error));
  EXPECT_EQ(error, u"");
  error = u"stale";
  EXPECT_FALSE(write_patch_manifest(disc_, "/p/a.xdelta", {}, &error));
  EXPECT_EQ(error, u"");
  fs::remove(file_);
  fs::create_directories(file_ / "x");  // a folder where the file goes
  EXPECT_FALSE(write_patch_manifest(disc_, "", {}, &error));
  EXPECT_EQ(error.rfind(u"cannot remove " + path_text(file_) + u": ", 0), 0u) << wide_to_utf8(error);
  EXPECT_FALSE(write_patch_manifest(disc_, "/p/b.xdelta", {}, &error));
  EXPECT_EQ(error, u"cannot write " + path_text(file_));
}

// Found by the fuzzer: a patch path that the readers would not read back as
// written. A line feed in a file name forged a "patch zero" line that the
// runtime then applied; the others named another file than the patch.
TEST_F(PatchManifest, RefusesPathsTheReadersWouldReadAsAnother) {
  const std::u16string line_break = u"its path holds a line break or a NUL character";
  const std::u16string blank = u"its path begins or ends with a blank";
  const std::pair<std::string, std::u16string> refused[] = {
      {"/p/fix.xdelta\npatch zero 0 100000", line_break},
      {"/p/a\rb.xdelta", line_break},
      {std::string("/p/a\0b.xdelta", 13), line_break},
      {"/p/fix.xdelta ", blank},
      {"/p/fix.xdelta\t", blank},
      {"/" + std::string(4082, 'x'), u"its path is too long for the game to read"},
  };
  for (const auto& [path, why] : refused) {
    std::u16string error;
    EXPECT_FALSE(write_patch_manifest(disc_, path, {{0, 0x10}}, &error)) << path.size();
    EXPECT_EQ(error, why) << path.size();
    EXPECT_FALSE(fs::exists(file_));
  }
  // The longest line the runtime reads whole is still written, and read back.
  const std::string longest = "/" + std::string(4081, 'x');
  ASSERT_TRUE(write_patch_manifest(disc_, longest, {}));
  PatchConfig config;
  ASSERT_TRUE(load(config));
  EXPECT_EQ(config.delta, longest);
  EXPECT_EQ(read_patch_delta(disc_), fs::path(longest));
}

TEST_F(PatchManifest, FindsTheRecordedPatchUnderAnotherSpelling) {
  put("# header\npatch delta    C:\\Games\\Patches\\Fix.XDELTA   \npatch zero 10 20\npatch zero x\npatch zero 30 40\n");
  EXPECT_EQ(read_patch_delta(disc_), fs::path("C:\\Games\\Patches\\Fix.XDELTA"));
  const auto fit = read_patch_manifest(disc_, "c:/games/./patches/fix.xdelta");
  ASSERT_TRUE(fit.has_value());
  EXPECT_TRUE(fit->ok);
  EXPECT_EQ(fit->windows, 0);
  EXPECT_EQ(fit->zero_ranges, (std::vector<ZeroRange>{{0x10, 0x20}, {0x30, 0x40}}));
  EXPECT_FALSE(read_patch_manifest(disc_, "c:/games/patches/other.xdelta").has_value());
  EXPECT_FALSE(read_patch_manifest(disc_, "").has_value());
  fs::remove(file_);
  EXPECT_TRUE(read_patch_delta(disc_).empty());
  EXPECT_FALSE(read_patch_manifest(disc_, "c:/games/patches/fix.xdelta").has_value());
}

TEST_F(PatchManifest, RuntimeResolvesTheDeltaPath) {
  struct Case {
    std::string line;
    std::string delta;   // "@" stands for the manifest's folder
  } cases[] = {
      {"patch delta fix.xdelta", "@/fix.xdelta"},
      {"patch delta \tsub dir/fix.xdelta \t\r", "@/sub dir/fix.xdelta"},
      {"patch delta /abs/fix.xdelta", "/abs/fix.xdelta"},
      {"patch delta \\\\server\\fix.xdelta", "\\\\server\\fix.xdelta"},
      {"patch delta D:fix.xdelta", "D:fix.xdelta"},
      {"patchdelta glued.xdelta", "@/glued.xdelta"},
  };
  for (const Case& c : cases) {
    put(c.line + "\n");
    PatchConfig config;
    ASSERT_TRUE(load(config)) << c.line;
    std::string expected = c.delta;
    if (expected[0] == '@') expected = disc_.string() + expected.substr(1);
    EXPECT_EQ(config.delta, expected) << c.line;
  }
}

TEST_F(PatchManifest, RuntimeReadsZeroAndBytesLines) {
  put("# comment\n"
      "\n"
      "patch zero 10 20\n"
      "patch zero 0x30 0X40 trailing\n"
      "patch zero 50\n"
      "patch bytes 100 a1B2c\n"       // odd digit dropped
      "patch bytes 200 0g12\n"        // a pair may be one digit: "0g" reads 0
      "patch bytes 300 g1\n"          // no bytes, still an overlay
      "patch bytes 400\n"             // offset only: ignored
      "patch other 1 2\n"
      "patch delta d.xdelta\n");
  PatchConfig config;
  ASSERT_TRUE(load(config));
  EXPECT_EQ(config.zero_ranges, (std::vector<ZeroRange>{{0x10, 0x20}, {0x30, 0x40}}));
  ASSERT_EQ(config.byte_overlays.size(), 3u);
  EXPECT_EQ(config.byte_overlays[0].offset, 0x100u);
  EXPECT_EQ(config.byte_overlays[0].bytes, "\xA1\xB2");
  EXPECT_EQ(config.byte_overlays[1].bytes, std::string("\x00\x12", 2));
  EXPECT_EQ(config.byte_overlays[2].offset, 0x300u);
  EXPECT_TRUE(config.byte_overlays[2].bytes.empty());
}

TEST_F(PatchManifest, RuntimeErrors) {
  PatchConfig config;
  std::string error;
  EXPECT_FALSE(load(config, &error));
  EXPECT_EQ(error, "cannot read " + file_.string());

  put("patch zero 1 2\npatch delta\n");
  EXPECT_FALSE(load(config, &error));
  EXPECT_EQ(error, file_.string() + " names no delta");
  EXPECT_EQ(config.zero_ranges.size(), 1u);   // kept, as read
}

}  // namespace
}  // namespace kvl
