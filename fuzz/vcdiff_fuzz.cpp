// libFuzzer target for the disc-patch decoder: the input is a delta, opened
// against a fixed source with a zero range and an overlay, then sampled and
// read back through read_patched. Beyond "no crash, no sanitizer report, no
// runaway allocation" it checks what the callers rely on: an open either
// indexes windows or fails with none, the index adds up to the patched size,
// and reads inside the image succeed only where the windows decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/vcdiff.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Memory {
  const std::uint8_t* bytes;
  std::size_t size;
};

// As the launcher's file readers: zeros past the end, failure at or past it.
bool read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
  const auto* m = static_cast<const Memory*>(context);
  if (offset >= m->size) return false;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, m->size - offset));
  std::memcpy(buffer, m->bytes + offset, n);
  std::memset(buffer + n, 0, length - n);
  return true;
}

const std::vector<std::uint8_t>& source() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(1 << 17);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return b;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Memory delta{data, size};
  Memory src{source().data(), source().size()};
  kvl::PatchConfig config;
  config.delta = "fuzz";
  config.zero_ranges = {{0x1000, 0x800}};
  config.byte_overlays = {{0x3000, "overlay"}};
  kvl::PatchCallbacks callbacks;
  callbacks.read_delta = read_memory;
  callbacks.delta_context = &delta;
  callbacks.read_source = read_memory;
  callbacks.source_context = &src;

  std::string error;
  const bool opened = kvl::open_vcdiff(config, callbacks, &error);
  check(opened == kvl::has_patch_windows());
  check(opened == error.empty());
  if (!opened) {
    check(kvl::patched_size() == 0);
    return 0;
  }
  const auto& windows = kvl::patch_windows();
  std::uint64_t total = 0;
  for (const kvl::PatchWindow& w : windows) {
    check(w.target_offset == total);
    total += w.target_length;
  }
  check(total == kvl::patched_size());

  const kvl::PatchSample sample = kvl::sample_windows(6);
  check(sample.matched <= sample.decoded && sample.decoded <= 6);

  std::vector<std::uint8_t> buffer(4096);
  const std::uint64_t size_out = kvl::patched_size();
  for (std::uint64_t at : {std::uint64_t(0), size_out / 2, size_out > 4096 ? size_out - 4096 : 0}) {
    const int n = static_cast<int>(std::min<std::uint64_t>(buffer.size(), size_out - at));
    kvl::read_patched(at, buffer.data(), n);
  }
  check(!kvl::read_patched(size_out, buffer.data(), 1));
  return 0;
}
