// libFuzzer target for patch.manifest and its two readers, the launcher's
// (read_patch_delta, read_patch_manifest) and the game runtime's
// (load_patch_manifest). The input is read twice: whole, as a manifest file
// both readers must take without a crash; and as a patch path with zero
// ranges for the writer, whose file both readers must read back as the same
// patch and the same ranges, or which the writer must refuse.
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "fuzz/scratch_dir.h"
#include "mods/patch_manifest.h"
#include "mods/vcdiff.h"

using kvl::fuzz::check;

namespace {

const std::filesystem::path& disc_dir() {
  static const std::filesystem::path dir = kvl::fuzz::scratch_dir() / "disc";
  return dir;
}

void read_any_manifest(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = disc_dir() / "patch.manifest";
  kvl::fuzz::put_file(file, std::string_view(reinterpret_cast<const char*>(data), size));
  kvl::fuzz::AllocBound bound((std::size_t{1} << 20) + 256 * size);
  const std::filesystem::path delta = kvl::read_patch_delta(disc_dir());
  const auto fit = kvl::read_patch_manifest(disc_dir(), delta);
  check(fit.has_value() == !delta.empty());
  kvl::PatchConfig config;
  std::string error;
  const bool loaded = kvl::load_patch_manifest(file.string(), config, &error);
  check(loaded == error.empty());
}

void write_and_read_back(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The launcher records the full path of a patch file; the name is valid UTF-8.
  const std::string name = kvl::wide_to_utf8(kvl::utf8_to_wide(input.ConsumeRandomLengthString(4200)));
  const std::filesystem::path patch = "/" + name;
  std::vector<kvl::ZeroRange> ranges(input.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (kvl::ZeroRange& r : ranges) {
    r.offset = input.ConsumeIntegral<std::uint64_t>();
    r.size = input.ConsumeIntegral<std::uint64_t>();
  }
  const std::filesystem::path file = disc_dir() / "patch.manifest";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (!kvl::write_patch_manifest(disc_dir(), patch, ranges)) {
    check(!std::filesystem::exists(file, ec));
    return;
  }

  check(kvl::read_patch_delta(disc_dir()) == patch);
  const auto fit = kvl::read_patch_manifest(disc_dir(), patch);
  check(fit.has_value() && fit->zero_ranges == ranges);

  kvl::PatchConfig config;
  check(kvl::load_patch_manifest(file.string(), config, nullptr));
  check(config.delta == patch.string());
  check(config.zero_ranges == ranges && config.byte_overlays.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_any_manifest(data, size);
  write_and_read_back(data, size);
  return 0;
}
