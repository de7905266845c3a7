// Disc patches: a VCDIFF (RFC 3284) decoder for the deltas xdelta3 writes,
// with its Adler-32 window checksums. One delta is open per process; the
// patched image is served window by window through read_patched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

// A stretch of the source that reads as zero bytes.
struct ZeroRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool operator==(const ZeroRange&) const = default;
};

// A stretch of the source replaced by literal bytes (as many as `bytes` holds).
struct ByteOverlay {
  std::uint64_t offset = 0;
  std::string bytes;
};

// What patch.manifest says. `delta` (UTF-8) is used only in error texts; the
// delta itself is read through PatchCallbacks::read_delta.
struct PatchConfig {
  std::string delta;
  std::vector<ZeroRange> zero_ranges;       // first one covering a position wins
  std::vector<ByteOverlay> byte_overlays;   // only where no zero range covers
};

// Fills exactly `length` bytes from `offset`, or returns false. A read at or
// past the end of the delta must fail: that is how the last window is found.
using PatchReader = bool (*)(void* context, std::uint64_t offset, std::uint8_t* buffer,
                             std::uint32_t length);

struct PatchCallbacks {
  PatchReader read_delta = nullptr;
  void* delta_context = nullptr;   // borrowed
  PatchReader read_source = nullptr;
  void* source_context = nullptr;  // borrowed
};

// One window of the open delta.
struct PatchWindow {
  std::uint64_t encoding_offset = 0;  // first byte after the encoding's length field
  std::uint64_t encoding_length = 0;
  std::uint64_t target_offset = 0;    // sum of the target lengths of all earlier windows
  std::uint64_t target_length = 0;
  std::uint64_t source_position = 0;
  std::uint64_t source_length = 0;
  bool has_checksum = false;
  std::uint32_t adler32 = 0;
};

struct PatchSample {
  int windows = 0;
  int decoded = 0;   // sampled windows that decoded to their full length
  int matched = 0;   // of those, the ones whose checksum matched or that carry none
  std::uint64_t first_mismatch = 0;
};

// Makes the delta the open one and indexes its windows (only headers are
// read). A failed open leaves no windows.
bool open_vcdiff(const PatchConfig& config, const PatchCallbacks& callbacks,
                 std::string* error = nullptr);

// True when the last open_vcdiff refused the delta because it is compressed
// a second time (xdelta3's default LZMA, or -S djw / fgk), which this decoder
// does not undo.
bool vcdiff_needs_secondary_decompression();

// The open delta's window index, in file (and target) order.
const std::vector<PatchWindow>& patch_windows();

// Decodes one window of the index into `out`. True when it decoded to its
// full target length, even when its checksum does not match (*matched then
// false; a window without checksum counts as matching).
bool decode_window(const PatchWindow& window, std::vector<std::uint8_t>& out,
                   bool* matched = nullptr);

// Decodes n windows spread evenly over the index (every window when n <= 0 or
// n exceeds the count).
PatchSample sample_windows(int n);

bool has_patch_windows();
std::uint64_t patched_size();
// Random access to the patched image; the two most recent windows stay decoded.
bool read_patched(std::uint64_t offset, std::uint8_t* buffer, int length);

// The runtime's reader of patch.manifest; a relative delta path is resolved
// against the manifest's folder. Appends to `config` (pass an empty one).
bool load_patch_manifest(const std::string& path, PatchConfig& config,
                         std::string* error = nullptr);

}  // namespace kvl
