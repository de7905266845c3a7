// The disc-patch path end to end, as the launcher and the game's runtime take
// it: a disc image extracted into a game folder, a patch that the real xdelta3
// made from that image, the check against the extracted disc, patch.manifest
// written and read back, and the patched image served from the manifests alone
// and compared with what "xdelta3 -d" makes of the same patch.
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "mods/patch_check.h"
#include "mods/patch_manifest.h"
#include "mods/vcdiff.h"
#include "project/disc_extract.h"
#include "project/disc_manifest.h"
#include "project/tool_path.h"
#include "tests/mods/patch_test_files.h"
#include "tests/project/synthetic_disc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spill;
using test::SyntheticDisc;

// Runs xdelta3 with the arguments; its output on failure.
std::string xdelta3(const std::vector<std::string>& args) {
  std::vector<std::u16string> wide;
  for (const std::string& a : args) wide.push_back(utf8_to_wide(a));
  std::string output;
  int code = -1;
  if (!run_capture(find_tool(u"xdelta3"), wide, &output, &code, 60000))
    return "xdelta3 did not run";
  return code == 0 ? std::string() : "xdelta3 failed: " + output;
}

// Nested folders, a blank in a name, a zero-length file and enough data that
// small xdelta3 windows make many of them; every disc has the same size, as
// real GameCube discs do. Built in place: the disc points into itself.
void lay_out(SyntheticDisc& disc, const std::string& id, std::uint32_t dol_text) {
  disc.disc_id = id;
  disc.dol_text_size = dol_text;
  disc.files = {{"audio/bgm 01.adp", 300000, {}}, {"dir/empty.bin", 0, {}},
                {"dir/sub/level.arc", 520000, {}}, {"movie/intro.thp", 410000, {}},
                {"opening.bnr", 6496, {}}};
  disc.image_size = 0x150000;
  disc.build();
}

// The edits a disc patch makes: changed code, a replaced stretch of a file,
// bytes that move within a file and a longer image.
std::string changed_copy(const SyntheticDisc& disc, std::string image) {
  const auto& files = disc.expected();
  auto at = [&](const std::string& path) {
    return std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == path; })->offset;
  };
  for (std::size_t i = 0; i < 64; ++i) image[at("sys/main.dol") + 0x400 + i * 7] ^= 0x5A;
  const std::uint64_t level = at("files/dir/sub/level.arc");
  image.replace(level + 100000, 30000, std::string(30000, 'K'));
  image.replace(level + 200000, 50000, image.substr(level + 350000, 50000));
  image += image.substr(at("files/movie/intro.thp"), 90000);
  return image;
}

// The source a runtime reads: the extracted disc through its disc.manifest.
bool open_extracted(const fs::path& disc_dir, ExtractedDisc& disc) {
  DiscManifest manifest;
  if (!read_disc_manifest(disc_dir / "disc.manifest", manifest)) return false;
  std::stable_sort(manifest.extents.begin(), manifest.extents.end(),
                   [](const DiscExtent& a, const DiscExtent& b) { return a.disc_offset < b.disc_offset; });
  for (DiscExtent& e : manifest.extents) {
    if (e.length == 0) continue;
    disc.files.push_back(disc_dir / to_path(e.path));
    disc.extents.push_back(std::move(e));
  }
  disc.image_size = manifest.image_size;
  return true;
}

std::string patched_bytes(std::uint64_t offset, std::size_t length) {
  std::string out(length, '\0');
  if (!read_patched(offset, reinterpret_cast<std::uint8_t*>(out.data()), static_cast<int>(length)))
    return "read_patched failed";
  return out;
}

class DiscPatchFlow : public testing::Test {
 protected:
  void SetUp() override {
    if (find_tool(u"xdelta3").empty()) GTEST_SKIP() << "xdelta3 is not installed";
  }

  // Image, changed image and patch of one disc; the patch is made with the
  // options given, always without secondary compression.
  fs::path make_patch(const SyntheticDisc& disc, const std::string& name, std::vector<std::string> options) {
    const fs::path original = tmp_ / (name + ".iso");
    const fs::path changed = tmp_ / (name + " changed.iso");
    const fs::path patch = tmp_ / "patches" / (name + " – fix ü.xdelta");
    disc.write_iso(original);
    spill(changed, changed_copy(disc, slurp(original)));
    fs::create_directories(patch.parent_path());
    std::vector<std::string> args = {"-e", "-f", "-S", "none"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-s", original.string(), changed.string(), patch.string()});
    const std::string failure = xdelta3(args);
    EXPECT_EQ(failure, "");
    return patch;
  }

  void TearDown() override { open_vcdiff(PatchConfig{}, PatchCallbacks{}); }   // the contexts die here

  fs::path extract(const fs::path& image) {
    const ExtractResult result = extract_disc({image, disc_dir_, u"GKVE", {}}, {}, nullptr);
    EXPECT_TRUE(result.ok) << wide_to_utf8(result.error);
    return disc_dir_;
  }

  // What "xdelta3 -d" makes of the patch over the image.
  std::string xdelta3_decode(const fs::path& image, const fs::path& patch) {
    const fs::path decoded = tmp_ / "decoded.iso";
    EXPECT_EQ(xdelta3({"-d", "-f", "-s", image.string(), patch.string(), decoded.string()}), "");
    return slurp(decoded);
  }

  // What the game's runtime does at start: patch.manifest, then the delta it
  // names over the extracted disc.
  bool serve_patched_disc(PatchConfig& config, std::string& error) {
    if (!load_patch_manifest((disc_dir_ / "patch.manifest").string(), config, &error)) return false;
    delta_.file.reset(open_for_reading(config.delta));
    std::error_code ec;
    delta_.size = fs::file_size(config.delta, ec);
    source_ = ExtractedDisc();
    if (!delta_.file || !open_extracted(disc_dir_, source_)) return false;
    return open_vcdiff(config, {read_file_range, &delta_, read_disc_range, &source_}, &error);
  }

  test::TempFolder tmp_;
  const fs::path disc_dir_ = tmp_ / "root" / "kazvel" / "rom" / "disc";
  DeltaFile delta_;
  ExtractedDisc source_;
};

TEST_F(DiscPatchFlow, PatchFromTheImageFitsItsExtractedDiscAndOneFromAnotherDiscDoesNot) {
  SyntheticDisc disc, other;
  lay_out(disc, "GKVEQZ", 0x1800);
  lay_out(other, "GKVPQZ", 0x1C00);
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool from_ciso;
  } cases[] = {
      {"default windows", {}, false},
      {"64 KiB windows", {"-W", "65536"}, false},
      {"64 KiB windows, disc extracted from a CISO", {"-W", "65536"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path patch = make_patch(disc, "kazvel", c.options);
    if (c.from_ciso) {
      disc.write_ciso(tmp_ / "kazvel.ciso", 0x8000);
      extract(tmp_ / "kazvel.ciso");
    } else {
      extract(tmp_ / "kazvel.iso");
    }

    const PatchFit fit = check_patch(patch, disc_dir_);
    EXPECT_TRUE(fit.ok);
    EXPECT_EQ(wide_to_utf8(fit.message), "");
    EXPECT_GE(fit.windows, c.options.empty() ? 1 : 12);
    EXPECT_EQ(fit.decoded, std::min(fit.windows, 12));
    EXPECT_EQ(fit.matched, fit.decoded);
    EXPECT_TRUE(fit.zero_ranges.empty()) << "the disc unchanged comes first and matches all";

    const PatchFit foreign = check_patch(make_patch(other, "other", c.options), disc_dir_);
    EXPECT_TRUE(foreign.ok);
    EXPECT_EQ(wide_to_utf8(foreign.message), "");
    EXPECT_GT(foreign.decoded, 0);
    EXPECT_EQ(foreign.matched, 0) << "a patch of another disc is not made from this one";
  }
}

TEST_F(DiscPatchFlow, RuntimeServesThePatchedImageFromTheManifests) {
  SyntheticDisc disc;
  lay_out(disc, "GKVEQZ", 0x1800);
  const fs::path patch = make_patch(disc, "kazvel", {"-W", "65536"});
  extract(tmp_ / "kazvel.iso");
  const std::string expected = xdelta3_decode(tmp_ / "kazvel.iso", patch);
  ASSERT_GT(expected.size(), disc.image_size);

  // Applying the patch records the check's candidate beside the disc.
  const PatchFit fit = check_patch(patch, disc_dir_);
  ASSERT_TRUE(fit.ok);
  EXPECT_TRUE(write_patch_manifest(disc_dir_, patch, fit.zero_ranges));
  EXPECT_FALSE(write_patch_manifest(disc_dir_, patch, fit.zero_ranges));
  EXPECT_EQ(read_patch_delta(disc_dir_), patch);
  const std::optional<PatchFit> recorded = read_patch_manifest(disc_dir_, patch);
  ASSERT_TRUE(recorded.has_value());
  EXPECT_TRUE(recorded->ok);
  EXPECT_EQ(recorded->zero_ranges, fit.zero_ranges);
  // The runtime must read the same zero ranges whatever the candidate was.
  ExtractedDisc source;
  ASSERT_TRUE(open_extracted(disc_dir_, source));
  const std::vector<ZeroRange> gaps = zero_range_candidates(source.extents, source.image_size).back();
  ASSERT_FALSE(gaps.empty());
  EXPECT_TRUE(write_patch_manifest(disc_dir_, patch, gaps));
  EXPECT_EQ(read_patch_manifest(disc_dir_, patch)->zero_ranges, gaps);

  PatchConfig config;
  std::string error;
  ASSERT_TRUE(serve_patched_disc(config, error)) << error;
  EXPECT_EQ(config.delta, patch.string());
  EXPECT_EQ(config.zero_ranges, gaps);
  ASSERT_EQ(patched_size(), expected.size());

  const PatchSample sample = sample_windows(0);
  EXPECT_EQ(sample.decoded, sample.windows);
  EXPECT_EQ(sample.matched, sample.windows);
  const std::uint64_t window = patch_windows().at(1).target_offset;
  const struct {
    std::uint64_t offset;
    std::size_t length;
  } ranges[] = {
      {0, 0x440},                                  // the disc header
      {window - 100, 200},                         // across a window boundary
      {0x2440, 3 * window},                        // over three windows
      {disc.image_size - 5000, 20000},             // where the image grew
      {expected.size() - 1, 1},                    // the last byte
  };
  for (const auto& r : ranges)
    EXPECT_TRUE(patched_bytes(r.offset, r.length) == expected.substr(r.offset, r.length)) << r.offset;
  EXPECT_TRUE(patched_bytes(0, expected.size()) == expected);
  EXPECT_EQ(patched_bytes(expected.size(), 1), "read_patched failed");
}

// A disc dumped whole carries junk where no file lies, which the extracted
// disc reads as zeros: windows that copy junk decode but do not match, the
// player is told how many pieces do, and every byte that came from a file is
// served as xdelta3 makes it.
TEST_F(DiscPatchFlow, JunkPaddedDiscFitsInPartAndServesEveryFileByte) {
  SyntheticDisc disc;
  disc.junk_padding = true;
  lay_out(disc, "GKVEQZ", 0x1800);
  const fs::path patch = make_patch(disc, "kazvel", {"-W", "65536"});
  extract(tmp_ / "kazvel.iso");
  const std::string expected = xdelta3_decode(tmp_ / "kazvel.iso", patch);

  const PatchFit fit = check_patch(patch, disc_dir_);
  ASSERT_TRUE(fit.ok);
  EXPECT_EQ(fit.decoded, 12);
  EXPECT_GT(fit.matched, 0);
  EXPECT_LT(fit.matched, fit.decoded);
  ASSERT_TRUE(write_patch_manifest(disc_dir_, patch, fit.zero_ranges));

  PatchConfig config;
  std::string error;
  ASSERT_TRUE(serve_patched_disc(config, error)) << error;
  const std::string served = patched_bytes(0, expected.size());
  ASSERT_EQ(served.size(), expected.size());
  auto in_a_file = [&](std::uint64_t at) {
    for (const auto& f : disc.expected())
      if (at >= f.offset && at - f.offset < f.size) return true;
    return at >= disc.image_size;   // the appended tail is a copy of file bytes
  };
  std::uint64_t differ = 0, wrong = 0;
  for (std::uint64_t at = 0; at < served.size(); ++at) {
    if (served[at] == expected[at]) continue;
    ++differ;
    if (in_a_file(at)) ++wrong;
  }
  EXPECT_GT(differ, 0u) << "the junk is not served";
  EXPECT_EQ(wrong, 0u) << "bytes of files served differently from xdelta3";
}

}  // namespace
}  // namespace kvl
