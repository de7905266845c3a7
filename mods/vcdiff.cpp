#include "mods/vcdiff.h"

#include "mods/vcdiff_source.h"
#include "mods/vcdiff_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace kvl {

namespace {

using vcdiff::read_varint;
using vcdiff::read_varint_with;

// Header and window indicator bits of RFC 3284.
constexpr std::uint8_t kHeaderSecondary = 0x01;
constexpr std::uint8_t kHeaderCodeTable = 0x02;
constexpr std::uint8_t kHeaderAppData = 0x04;
constexpr std::uint8_t kWindowSource = 0x01;
constexpr std::uint8_t kWindowTarget = 0x02;
constexpr std::uint8_t kWindowChecksum = 0x04;

// A window's encoding is read whole; a larger one is not a real patch.
constexpr std::uint64_t kMaxEncoding = 256ull << 20;
// xdelta3 never writes target windows above 16 MiB; four times that leaves
// room for other encoders while keeping a hostile delta from asking for an
// allocation it cannot fill.
constexpr std::uint64_t kMaxTargetWindow = 64ull << 20;

struct CacheSlot {
  long long window = -1;
  std::vector<std::uint8_t> bytes;
};

// The process-wide decoder: one open delta at a time.
struct Module {
  PatchConfig config;
  PatchCallbacks callbacks;
  std::vector<PatchWindow> windows;
  std::vector<char> reported;
  CacheSlot slots[2];
  int next_slot = 0;
  std::uint64_t total_size = 0;
  bool secondary = false;
  // Scratch reused from window to window.
  std::vector<std::uint8_t> encoding;
  std::vector<vcdiff::SourceRange> ranges;
  vcdiff::SourceSegment segment;
  std::vector<std::uint8_t> sample;
};

Module& module() {
  static Module m;
  return m;
}

bool trace_on() {
  static const bool on = std::getenv("DFG_PATCH_DEBUG") != nullptr;
  return on;
}

// Reads the delta a byte at a time: a read at or past its end must fail (the
// readers may zero-fill a read that only runs past the end), and headers are
// only a few bytes.
struct DeltaStream {
  const PatchCallbacks& cb;
  std::uint64_t pos;

  bool byte(std::uint8_t& b) {
    if (pos == UINT64_MAX || !cb.read_delta(cb.delta_context, pos, &b, 1)) return false;
    ++pos;
    return true;
  }
  bool varint(std::uint64_t& v) {
    return read_varint_with([this](std::uint8_t& b) { return byte(b); }, v);
  }
};

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

struct WindowHeader {
  std::uint64_t target_length = 0;
  std::uint8_t delta_indicator = 0;
  std::uint64_t data = 0;
  std::uint64_t instructions = 0;
  std::uint64_t addresses = 0;
};

template <typename Stream>
bool read_window_header(Stream& s, WindowHeader& h) {
  return s.varint(h.target_length) && s.byte(h.delta_indicator) && s.varint(h.data) &&
         s.varint(h.instructions) && s.varint(h.addresses);
}

// The windows, from the byte after the file header on. A delta whose windows
// are compressed a second time is refused here, so that the player hears why
// rather than that the patch fits nothing.
bool index_windows(Module& m, std::uint64_t pos, std::string* error) {
  const std::string cannot_read = "cannot read " + m.config.delta;
  std::uint64_t target = 0;
  for (;;) {
    DeltaStream s{m.callbacks, pos};
    std::uint8_t indicator = 0;
    if (!s.byte(indicator)) return true;
    PatchWindow w;
    if (indicator & (kWindowSource | kWindowTarget)) {
      if (!s.varint(w.source_length) || !s.varint(w.source_position)) {
        set_error(error, cannot_read);
        return false;
      }
    }
    if (!s.varint(w.encoding_length)) {
      set_error(error, cannot_read);
      return false;
    }
    w.encoding_offset = s.pos;
    WindowHeader h;
    if (!read_window_header(s, h)) {
      set_error(error, cannot_read);
      return false;
    }
    if (h.delta_indicator != 0) {
      m.secondary = true;
      set_error(error, m.config.delta + " is compressed a second time, which is not supported");
      return false;
    }
    w.target_length = h.target_length;
    w.has_checksum = (indicator & kWindowChecksum) != 0;
    if (w.has_checksum) {
      std::uint8_t c[4];
      for (std::uint8_t& b : c) {
        if (!s.byte(b)) {
          set_error(error, cannot_read);
          return false;
        }
      }
      w.adler32 = (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) |
                  (std::uint32_t(c[2]) << 8) | c[3];
    }
    // The encoding holds the fields just read from it. A length too short for
    // them is no window: a run of zero bytes would otherwise index as one
    // empty window per two bytes, taking minutes and gigabytes to refuse.
    if (s.pos - w.encoding_offset > w.encoding_length) {
      set_error(error, cannot_read);
      return false;
    }
    // Offsets and sizes come from the file: they must not wrap.
    if (w.encoding_length > UINT64_MAX - w.encoding_offset ||
        w.source_length > UINT64_MAX - w.source_position ||
        w.target_length > UINT64_MAX - target) {
      set_error(error, cannot_read);
      return false;
    }
    w.target_offset = target;
    target += w.target_length;
    m.windows.push_back(w);
    pos = w.encoding_offset + w.encoding_length;
  }
}

void trace(const char* fmt, auto... args) {
  if (trace_on()) std::fprintf(stderr, fmt, args...);
}

// Reads and checks one window; fills out on success. The steps keep the order
// in which failures are traced: encoding, header, sections, source, output.
bool decode(Module& m, const PatchWindow& w, long long index, std::vector<std::uint8_t>& out,
            bool* matched) {
  using ull = unsigned long long;
  const ull at = w.target_offset;
  trace("patch: decode window@%llx encoding %llu source %llx+%llx\n", at, ull(w.encoding_length),
        ull(w.source_position), ull(w.source_length));
  if (w.encoding_length < 1 || w.encoding_length > kMaxEncoding) return false;
  if (!m.callbacks.read_delta) return false;

  // The last byte is asked for first, so that a length that runs past the end
  // of the delta costs no allocation.
  std::uint8_t last = 0;
  const std::uint32_t length = static_cast<std::uint32_t>(w.encoding_length);
  if (!m.callbacks.read_delta(m.callbacks.delta_context, w.encoding_offset + length - 1, &last, 1)) {
    trace("patch: window@%llx cannot read encoding\n", at);
    return false;
  }
  m.encoding.resize(length);
  if (!m.callbacks.read_delta(m.callbacks.delta_context, w.encoding_offset, m.encoding.data(),
                              length)) {
    trace("patch: window@%llx cannot read encoding\n", at);
    return false;
  }

  const std::uint8_t* p = m.encoding.data();
  const std::uint8_t* const end = p + length;
  struct {
    const std::uint8_t*& p;
    const std::uint8_t* end;
    bool byte(std::uint8_t& b) {
      if (p >= end) return false;
      b = *p++;
      return true;
    }
    bool varint(std::uint64_t& v) { return read_varint(p, end, v); }
  } stream{p, end};
  WindowHeader h;
  if (!read_window_header(stream, h)) {
    trace("patch: window@%llx bad encoding header\n", at);
    return false;
  }
  if (h.delta_indicator != 0) {
    trace("patch: window@%llx secondary compressor %u\n", at, unsigned(h.delta_indicator));
    return false;
  }
  if (w.has_checksum) {
    if (end - p < 4) return false;
    p += 4;
  }
  const std::uint64_t left = static_cast<std::uint64_t>(end - p);
  if (h.data > left || h.instructions > left - h.data || h.addresses > left - h.data - h.instructions) {
    trace("patch: window@%llx sections %llu+%llu+%llu past %llu\n", at, ull(h.data),
          ull(h.instructions), ull(h.addresses), ull(w.encoding_length));
    return false;
  }
  if (h.target_length > kMaxTargetWindow) return false;

  vcdiff::Sections sections;
  sections.data = p;
  sections.data_size = h.data;
  sections.instructions = p + h.data;
  sections.instructions_size = h.instructions;
  sections.addresses = p + h.data + h.instructions;
  sections.addresses_size = h.addresses;

  std::uint64_t produced = 0;
  if (!vcdiff::scan_instructions(sections, w.source_length, h.target_length, m.ranges, produced))
    return false;
  m.segment.plan(m.config, w.source_position, w.source_length);
  if (!m.segment.load(m.ranges, h.target_length, m.callbacks.read_source,
                      m.callbacks.source_context)) {
    trace("patch: window@%llx cannot read source %llx+%llx\n", at, ull(w.source_position),
          ull(w.source_length));
    return false;
  }
  if (produced < h.target_length) {
    trace("patch: window@%llx produced %llu of %llu\n", at, ull(produced), ull(h.target_length));
    return false;
  }
  out.resize(h.target_length);
  if (!vcdiff::run_instructions(sections, w.source_length, h.target_length, m.segment.view(),
                                out.data()))
    return false;

  bool ok = true;
  if (w.has_checksum) {
    ok = vcdiff::adler32(out.data(), out.size()) == w.adler32;
    if (!ok && index >= 0 && !m.reported[index]) {
      m.reported[index] = 1;
      std::fprintf(stderr,
                   "patch: window at %llX decodes but does not match this disc; the two dumps "
                   "differ in space no file owns, so its bytes are served anyway\n",
                   at);
    }
  }
  if (matched) *matched = ok;
  trace("patch: window@%llx ok %llu bytes\n", at, ull(h.target_length));
  return true;
}

// The window's place in the index, -1 when it is not an element of it.
long long index_of(const Module& m, const PatchWindow& w) {
  if (m.windows.empty()) return -1;
  const PatchWindow* first = m.windows.data();
  const std::less<const PatchWindow*> before;
  if (before(&w, first) || !before(&w, first + m.windows.size())) return -1;
  return &w - first;
}

}  // namespace

bool open_vcdiff(const PatchConfig& config, const PatchCallbacks& callbacks, std::string* error) {
  Module& m = module();
  if (&config != &m.config) m.config = config;
  m.callbacks = callbacks;
  m.windows.clear();
  m.reported.clear();
  for (CacheSlot& slot : m.slots) {
    slot.window = -1;
    std::vector<std::uint8_t>().swap(slot.bytes);
  }
  m.next_slot = 0;
  m.total_size = 0;
  m.secondary = false;

  std::uint8_t head[5];
  if (!callbacks.read_delta || !callbacks.read_delta(callbacks.delta_context, 0, head, 5)) {
    set_error(error, "cannot read the patch delta " + m.config.delta);
    return false;
  }
  if (head[0] != 0xD6 || head[1] != 0xC3 || head[2] != 0xC4) {
    set_error(error, m.config.delta + " is not a VCDIFF delta");
    return false;
  }
  const std::uint8_t indicator = head[4];
  DeltaStream s{callbacks, 5};
  if (indicator & kHeaderSecondary) {
    // Every xdelta3 patch made without "-S none" says so here, even when a
    // window is too small to have been compressed: refuse them all alike.
    m.secondary = true;
    set_error(error, m.config.delta + " is compressed a second time, which is not supported");
    return false;
  }
  if (indicator & kHeaderCodeTable) {
    std::uint64_t table_length = 0;
    if (!s.varint(table_length) || table_length != 0) {
      set_error(error, m.config.delta + " carries a code table, which is not supported");
      return false;
    }
  }
  if (indicator & kHeaderAppData) {
    std::uint64_t app_length = 0;
    if (!s.varint(app_length) || app_length > UINT64_MAX - s.pos) {
      set_error(error, "cannot read " + m.config.delta);
      return false;
    }
    s.pos += app_length;
  }
  bool indexed = false;
  try {
    indexed = index_windows(m, s.pos, error);
  } catch (const std::bad_alloc&) {
    set_error(error, "cannot read " + m.config.delta);
  } catch (const std::length_error&) {
    set_error(error, "cannot read " + m.config.delta);
  }
  if (!indexed) {
    std::vector<PatchWindow>().swap(m.windows);
    return false;
  }
  if (m.windows.empty()) {
    set_error(error, m.config.delta + " has no windows");
    return false;
  }
  m.total_size = m.windows.back().target_offset + m.windows.back().target_length;
  m.reported.assign(m.windows.size(), 0);
  return true;
}

bool vcdiff_needs_secondary_decompression() { return module().secondary; }

const std::vector<PatchWindow>& patch_windows() { return module().windows; }

bool decode_window(const PatchWindow& window, std::vector<std::uint8_t>& out, bool* matched) {
  Module& m = module();
  // A copy taken before decoding: the window may be an element of the index,
  // which decoding never changes, but the caller's reference stays valid anyway.
  const PatchWindow w = window;
  try {
    return decode(m, w, index_of(m, window), out, matched);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

PatchSample sample_windows(int n) {
  Module& m = module();
  PatchSample result;
  const std::size_t count = m.windows.size();
  result.windows = static_cast<int>(std::min<std::size_t>(count, INT32_MAX));
  if (count == 0) return result;
  const std::size_t k = (n <= 0 || static_cast<std::size_t>(n) > count) ? count : std::size_t(n);
  bool mismatch_seen = false;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t index = (k == count) ? i : static_cast<std::size_t>(
                                                     (static_cast<unsigned __int128>(count) * i) / k);
    bool matched = false;
    if (!decode_window(m.windows[index], m.sample, &matched)) continue;
    ++result.decoded;
    if (matched) {
      ++result.matched;
    } else if (!mismatch_seen) {
      mismatch_seen = true;
      result.first_mismatch = m.windows[index].target_offset;
    }
  }
  return result;
}

bool has_patch_windows() { return !module().windows.empty(); }

std::uint64_t patched_size() { return module().total_size; }

bool read_patched(std::uint64_t offset, std::uint8_t* buffer, int length) {
  Module& m = module();
  if (m.windows.empty() || length < 0) return false;
  std::uint64_t left = static_cast<std::uint64_t>(length);
  while (left > 0) {
    const auto it = std::upper_bound(
        m.windows.begin(), m.windows.end(), offset,
        [](std::uint64_t v, const PatchWindow& w) { return v < w.target_offset; });
    if (it == m.windows.begin()) return false;
    const PatchWindow& w = *(it - 1);
    if (offset - w.target_offset >= w.target_length) return false;
    const long long index = (it - 1) - m.windows.begin();
    CacheSlot* slot = nullptr;
    for (CacheSlot& s : m.slots)
      if (s.window == index) slot = &s;
    if (!slot) {
      slot = &m.slots[m.next_slot];
      m.next_slot ^= 1;
      slot->window = -1;
      if (!decode_window(w, slot->bytes)) return false;
      slot->window = index;
    }
    if (slot->bytes.size() != w.target_length) return false;
    const std::uint64_t inside = offset - w.target_offset;
    const std::uint64_t n = std::min(left, w.target_length - inside);
    std::memcpy(buffer, slot->bytes.data() + inside, static_cast<std::size_t>(n));
    buffer += n;
    offset += n;
    left -= n;
  }
  return true;
}

}  // namespace kvl
