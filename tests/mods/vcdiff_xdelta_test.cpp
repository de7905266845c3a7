// The decoder against real xdelta3 patches: the committed fixtures (made by
// data/vcdiff/make_fixtures.sh) everywhere, and fresh patches checked byte for
// byte against "xdelta3 -d" where xdelta3 is installed.
#include "core/process.h"
#include "core/text.h"
#include "mods/vcdiff.h"
#include "tests/mods/patch_test_files.h"
#include "tests/mods/vcdiff_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Rooted at KVL_SOURCE_DIR, so the committed fixtures are found whatever the working folder.
const fs::path kFixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "mods" / "data" / "vcdiff";

using test::slurp;
using test::spill;

// The callbacks carry pointers to delta and source in this struct, so each test keeps it alive
// while the patch is read.
struct Opened {
  test::MemoryFile delta;
  test::MemoryFile source;
  std::string error;

  bool open(const std::string& patch, const std::string& source_bytes) {
    delta.bytes = patch;
    source.bytes = source_bytes;
    PatchConfig config;
    // This name leads the error texts, as in the secondary-compression message checked below.
    config.delta = "fixture";
    return open_vcdiff(config, test::memory_callbacks(delta, &source), &error);
  }
};

// The whole patched image through read_patched, in uneven pieces.
std::string read_all(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(patched_size(), '\0');
  std::uint64_t at = 0;
  while (at < out.size()) {
    // Each piece is 1 to 70000 bytes, clipped to what remains. The seed fixes the split, so a
    // failing split repeats.
    const int n = static_cast<int>(std::min<std::uint64_t>(rng() % 70000 + 1, out.size() - at));
    // On a failed read, the returned text then fails the comparison with the target.
    if (!read_patched(at, reinterpret_cast<std::uint8_t*>(out.data() + at), n)) return "read failed";
    at += n;
  }
  return out;
}

TEST(VcdiffXdeltaFixtures, DecodeToTheTarget) {
  const std::string source = slurp(kFixtures / "source.bin");
  const std::string target = slurp(kFixtures / "target.bin");
  ASSERT_FALSE(target.empty());
  struct Case {
    const char* file;
    bool checksums;
    std::size_t min_windows;
  } cases[] = {
      {"none.vcdiff", true, 6},
      {"none_noapp.vcdiff", true, 6},
      {"none_nochecksum.vcdiff", false, 1},
      {"nosource.vcdiff", true, 1},
  };
  // Each fixture is opened against the same source and checked for window count, checksum flags,
  // size, sampling and full contents.
  for (const Case& c : cases) {
    Opened o;
    ASSERT_TRUE(o.open(slurp(kFixtures / c.file), source)) << c.file << ": " << o.error;
    ASSERT_GE(patch_windows().size(), c.min_windows) << c.file;
    for (const PatchWindow& w : patch_windows()) EXPECT_EQ(w.has_checksum, c.checksums) << c.file;
    EXPECT_EQ(patched_size(), target.size()) << c.file;
    // Here 0 samples every window: decoded and matched must both equal the window count. The live
    // test's 12 caps it at twelve.
    const PatchSample s = sample_windows(0);
    EXPECT_EQ(s.decoded, s.windows) << c.file;
    EXPECT_EQ(s.matched, s.windows) << c.file;
    EXPECT_TRUE(read_all(7) == target) << c.file;
  }
}

TEST(VcdiffXdeltaFixtures, AnotherSourceDecodesButDoesNotMatch) {
  std::string source = slurp(kFixtures / "source.bin");
  // Flipping the low bit of every 512th source byte keeps the copies decodable but changes their
  // output, so fewer windows match.
  for (std::size_t i = 0; i < source.size(); i += 512) source[i] ^= 1;
  Opened o;
  ASSERT_TRUE(o.open(slurp(kFixtures / "none.vcdiff"), source));
  // Only the sampling is captured, so the warning checked below must come from it.
  testing::internal::CaptureStderr();
  const PatchSample s = sample_windows(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.decoded, s.windows);
  EXPECT_LT(s.matched, s.windows);
  EXPECT_NE(err.find("decodes but does not match this disc"), std::string::npos);
}

TEST(VcdiffXdeltaFixtures, SecondaryCompressionIsRefusedAtOpen) {
  const std::string source = slurp(kFixtures / "source.bin");
  for (const char* file : {"default.vcdiff", "djw.vcdiff"}) {
    Opened o;
    EXPECT_FALSE(o.open(slurp(kFixtures / file), source)) << file;
    // The open fails, yet the decoder still reports that secondary decompression was needed, and
    // no windows are left behind.
    EXPECT_TRUE(vcdiff_needs_secondary_decompression()) << file;
    EXPECT_EQ(o.error, "fixture is compressed a second time, which is not supported");
    EXPECT_FALSE(has_patch_windows());
  }
}

fs::path find_xdelta3() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  // PATH is split at ':' and the first folder holding a regular file named xdelta3 wins; the
  // error_code keeps unreadable folders from throwing.
  while (std::getline(dirs, dir, ':')) {
    std::error_code ec;
    if (!dir.empty() && fs::is_regular_file(fs::path(dir) / "xdelta3", ec)) return fs::path(dir) / "xdelta3";
  }
  return {};
}

bool xdelta3(const fs::path& program, std::vector<std::string> args) {
  std::vector<std::u16string> wide;
  for (const std::string& a : args) wide.push_back(utf8_to_wide(a));
  std::string output;
  int code = -1;
  // The output is discarded; success needs both the run to finish and exit status 0.
  return run_capture(utf8_to_wide(program.string()), wide, &output, &code, 60000) && code == 0;
}

// A seeded source and a target made from it by the edits a disc patch makes.
void make_pair(std::string& source, std::string& target) {
  std::mt19937 rng(99);
  // A 4 MiB source; each byte is the top eight bits of a 32-bit draw.
  source.resize(4u << 20);
  for (char& c : source) c = static_cast<char>(rng() >> 24);
  target = source;
  // Later edits use offsets in the already edited target: the erase at 2 MiB comes after the
  // 70000-byte insert. The final size is 4194304 + 70000 − 50000 + 200000 = 4414304 bytes.
  for (int i = 0; i < 300; ++i) target[rng() % target.size()] ^= 0x33;
  target.insert(1u << 20, std::string(70000, 'k'));
  target.erase(2u << 20, 50000);
  target.replace(3u << 20, 100000, source.substr(500000, 100000));
  target += source.substr(0, 200000);
}

TEST(VcdiffXdeltaLive, MatchesXdelta3Decode) {
  const fs::path program = find_xdelta3();
  if (program.empty()) GTEST_SKIP() << "xdelta3 is not installed";
  test::TempFolder folder;
  const fs::path& dir = folder.path();
  std::string source, target;
  make_pair(source, target);
  spill(dir / "source", source);
  spill(dir / "target", target);

  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool with_source;
  } cases[] = {
      {"windows of 256 KiB", {"-W", "262144"}, true},
      {"small source window", {"-W", "131072", "-B", "524288"}, true},
      {"no checksum", {"-n"}, true},
      {"no source", {"-W", "1048576"}, false},
  };
  for (const Case& c : cases) {
    const fs::path patch = dir / "patch";
    const fs::path decoded = dir / "decoded";
    // "-S none" turns off secondary compression, which open_vcdiff refuses. "-f" lets each case
    // overwrite the previous patch and decoded files.
    std::vector<std::string> encode = {"-e", "-f", "-S", "none"};
    encode.insert(encode.end(), c.options.begin(), c.options.end());
    if (c.with_source) encode.insert(encode.end(), {"-s", (dir / "source").string()});
    encode.insert(encode.end(), {(dir / "target").string(), patch.string()});
    ASSERT_TRUE(xdelta3(program, encode)) << c.name;
    std::vector<std::string> decode = {"-d", "-f"};
    if (c.with_source) decode.insert(decode.end(), {"-s", (dir / "source").string()});
    decode.insert(decode.end(), {patch.string(), decoded.string()});
    ASSERT_TRUE(xdelta3(program, decode)) << c.name;
    // The expected bytes come from xdelta3's own decode, so the check is byte for byte against it.
    const std::string expected = slurp(decoded);

    Opened o;
    // The no-source case opens with an empty source.
    ASSERT_TRUE(o.open(slurp(patch), c.with_source ? source : "")) << c.name << ": " << o.error;
    const PatchSample s = sample_windows(12);
    // With at most twelve windows sampled, decoded is the smaller of the window count and 12.
    EXPECT_EQ(s.decoded, std::min(s.windows, 12)) << c.name;
    EXPECT_EQ(s.matched, s.decoded) << c.name;
    EXPECT_TRUE(read_all(3) == expected) << c.name;
  }
}

}  // namespace
}  // namespace kvl
