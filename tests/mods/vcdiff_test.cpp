// The decoder against deltas built byte by byte: integers, instructions and
// address caches, headers, zero ranges and overlays, checksums, sampling and
// the two-window cache of read_patched.
#include "mods/vcdiff.h"
#include "mods/vcdiff_window.h"
#include "tests/mods/vcdiff_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace kvl {
namespace {

using namespace std::string_literals;
using test::file_header;
using test::MemoryFile;
using test::varint;
using test::window;
using test::WindowBuilder;
using test::WindowShape;

// Turns a decoded window into a string so it can be compared with expected text.
std::string bytes_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Keeps the reader contexts alive while the module borrows them.
struct Delta {
  MemoryFile delta;
  MemoryFile source;
  PatchConfig config;
  std::string error;

  // config.delta names the delta in every error text, which is why they all begin with
  // "test.vcdiff".
  explicit Delta(std::string bytes, std::string source_bytes = "") {
    delta.bytes = std::move(bytes);
    source.bytes = std::move(source_bytes);
    config.delta = "test.vcdiff";
  }
  // What an open indexes is read back through the free functions patch_windows, patched_size,
  // has_patch_windows and read_patched, so each open replaces what the previous Delta left there.
  bool open() { return open_vcdiff(config, test::memory_callbacks(delta, &source), &error); }
  // Opens and decodes the only window.
  std::optional<std::string> decode_only(bool* matched = nullptr) {
    // A failed open, any count of windows other than one, or a failed decode gives nullopt.
    if (!open() || patch_windows().size() != 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    if (!decode_window(patch_windows()[0], out, matched)) return std::nullopt;
    return bytes_of(out);
  }
};

// Byte i is (i*7+3) mod 251, so the text repeats every 251 bytes and neighbouring offsets hold
// different bytes: byte 0 is 3 and byte 1 is 10.
std::string counting(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) % 251);
  return s;
}

TEST(VcdiffIntegers, ReadsUpToTenBytesIntoSixtyFourBits) {
  // Each byte carries 7 bits, most significant group first, with the top bit set when another byte
  // follows, so "\x81\x00" is 1*128+0 = 128. At most ten bytes are read. 0x82, then eight 0x80
  // bytes and 0x00, put 2 above 63 zero bits, which is 2^64 and does not fit in 64 bits.
  struct Case {
    std::string bytes;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"\x00"s, true, 0},
      {"\x7F", true, 127},
      {"\x81\x00"s, true, 128},
      {varint(UINT64_MAX), true, UINT64_MAX},
      {varint(5, 10), true, 5},                                // padded to ten bytes
      {std::string(10, '\x80'), false, 0},                     // tenth byte continues
      {"\x82" + std::string(8, '\x80') + "\x00"s, false, 0},    // 71 bits
      {"\x81", false, 0},                                       // runs past the data
      {"", false, 0},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    std::uint64_t value = 0;
    // The value is compared only when the read succeeds.
    EXPECT_EQ(vcdiff::read_varint(p, p + c.bytes.size(), value), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The sizes sit on each side of 32 and 5552, the longest run zlib's Adler-32 sums before taking
// the modulo. The bytes are either all 0xFF, which give the largest sums, or random.
TEST(VcdiffChecksum, Adler32AgreesWithTheBytewiseSums) {
  EXPECT_EQ(test::adler32_of("Wikipedia"), 0x11E60398u);
  std::mt19937 rng(5);
  std::string bytes(200000, '\xFF');   // all 0xFF: the largest sums
  for (std::size_t size : {0u, 1u, 31u, 32u, 33u, 5551u, 5552u, 5553u, 11200u, 200000u}) {
    for (int fill = 0; fill < 2; ++fill) {
      std::string data = bytes.substr(0, size);
      // With fill 1 the bytes are random; with fill 0 they stay 0xFF.
      if (fill) for (char& c : data) c = static_cast<char>(rng());
      // The reference takes the modulo after every byte, so its sums never grow past 65520 before
      // the next step.
      std::uint32_t a = 1, b = 0;
      for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
      }
      // Adler-32 keeps b in the high 16 bits and a in the low 16.
      EXPECT_EQ(test::adler32_of(data), (b << 16) | a) << size << " " << fill;
    }
  }
}

TEST(VcdiffDecode, AddRunAndCopiesThatRepeatTheirOwnOutput) {
  WindowBuilder w;
  // With no source segment, addresses count from the window's output. After "ab" and three x's the
  // output is 5 bytes, so copying 10 from address 4 reads bytes the copy itself is writing and
  // gives ten x's.
  w.add("ab").run('x', 3).copy(10, 0, 4).copy(2, 0, 0);   // address 4: one below the end
  // The output is 20 bytes when this copy starts, and "here" mode subtracts the address from that:
  // 20 - 3 = 17, the start of "pqr", so the 100 bytes repeat "pqr".
  w.add("pqr").copy(100, 1, 3);                            // period three, "here" mode
  std::string expected = "abxxx" + std::string(10, 'x') + "ab" + "pqr";
  for (int i = 0; i < 100; ++i) expected += expected[expected.size() - 3];
  WindowShape shape;
  // Indicator bit 0x04 marks a window that carries an Adler-32 of its output. It is set to the sum
  // of the expected bytes, so matched comes back true.
  shape.indicator = 0x04;
  shape.adler32 = test::adler32_of(expected);
  Delta d(file_header() + window(w, shape));
  bool matched = false;
  EXPECT_EQ(d.decode_only(&matched), expected);
  EXPECT_TRUE(matched);
  // patched_size is the output of all indexed windows together: 20 + 100 = 120 bytes here.
  EXPECT_EQ(patched_size(), expected.size());
}

TEST(VcdiffDecode, CopiesFromTheSegmentRunOnIntoTheOutput) {
  // Both window bits take the segment from the source.
  for (std::uint8_t bit : {0x01, 0x02}) {
    WindowBuilder w;
    w.copy(3, 0, 1).copy(4, 0, 5);   // segment "234567": "345", then "7" and "345"
    WindowShape shape;
    shape.indicator = bit;
    shape.source_position = 2;
    shape.source_length = 6;
    Delta d(file_header() + window(w, shape), "0123456789");
    // Addresses below the segment's length of 6 read the segment, and 6 and up read the output. So
    // address 5 gives "7", and 6 to 8 give the "345" just written.
    EXPECT_EQ(d.decode_only(), "3457345") << int(bit);
  }
}

TEST(VcdiffDecode, NearAndSameAddressCaches) {
  const std::string source = counting(1000);
  // Mode 0 is an absolute address. Mode 1 counts back from "here", which is the segment length
  // plus the output so far: 1000 + 12 = 1012 for the fourth copy. Modes 2 to 5 add to one of four
  // near slots, and 6 to 8 pick from the same cache by mode and one address byte. Each copy stores
  // its address in the next near slot in turn, so copies five to seven refill slots 0 to 2 and the
  // last copy still finds 50 in near[3].
  WindowBuilder w;
  w.copy(4, 0, 100)            // 100
      .copy(4, 2, 5)           // near[0] + 5 = 105
      .copy(4, 3, 10)          // near[1] + 10 = 115
      .copy(4, 1, 1012 - 50)   // here - 962 = 50
      .copy(4, 6, 100)         // same[100] = 100
      .copy(4, 0, 300)         // 300
      .copy(4, 7, 300 - 256)   // same[256 + 44] = 300
      .copy(4, 5, 1);          // near[3] is still 50: 51
  // Each copy takes four bytes of the source at the address worked out in its comment.
  std::string expected;
  for (int a : {100, 105, 115, 50, 100, 300, 300, 51}) expected += source.substr(a, 4);
  WindowShape shape;
  shape.indicator = 0x01;
  // The segment spans the whole 1000-byte source from position 0.
  shape.source_length = source.size();
  Delta d(file_header() + window(w, shape), source);
  EXPECT_EQ(d.decode_only(), expected);
}

TEST(VcdiffDecode, TableEntriesWithBuiltInSizes) {
  // 163: ADD 1 + COPY 4 mode 0; 247: COPY 4 mode 0 + ADD 1; 20: COPY 4 mode 0;
  // 2: ADD 1.
  WindowBuilder w;
  // raw writes bare opcodes; these entries take their sizes from the table, so no size byte
  // follows them.
  w.raw(163).raw(247).raw(20).raw(2);
  w.data = "ABC";
  // The three copies read their mode-0 addresses from this section in turn: 0, 1, 2.
  w.addresses = varint(0) + varint(1) + varint(2);
  // 1+4+4+1+4+1 = 15 bytes, exactly what the four opcodes produce.
  w.target_length = 1 + 4 + 4 + 1 + 4 + 1;
  Delta d(file_header() + window(w));
  // A; copy 4 from 0 (AAAA); copy 4 from 1 (AAAA); B; copy 4 from 2; C
  EXPECT_EQ(d.decode_only(), "AAAAAAAAAB" "AAAA" "C");
}

TEST(VcdiffDecode, InstructionViolationsFailTheWindow) {
  struct Case {
    const char* name;
    WindowBuilder body;
    std::optional<std::uint64_t> target;
  };
  std::vector<Case> cases;
  // Address 2 equals the output size after "ab", so no byte exists there yet to copy.
  cases.push_back({"copy at here", WindowBuilder().add("ab").copy(1, 0, 2), {}});
  // Here mode with 3 points at 2 - 3, before the window's first byte.
  cases.push_back({"here mode past here", WindowBuilder().add("ab").copy(1, 1, 3), {}});
  // The ADD writes three bytes against a stated target of two or of four, and either mismatch
  // fails.
  cases.push_back({"more than the target", WindowBuilder().add("abc"), 2});
  cases.push_back({"less than the target", WindowBuilder().add("abc"), 4});
  WindowBuilder add_past;
  // Dropping the last data byte leaves the ADD of 3 one byte short.
  add_past.add("abc").data.pop_back();
  cases.push_back({"add past the data", add_past, {}});
  WindowBuilder run_empty;
  // Opcode 0 is a RUN whose size, 3, follows it, but the data section is empty, so there is no
  // byte to repeat.
  run_empty.raw(0, varint(3));
  run_empty.target_length = 3;
  cases.push_back({"run without data", run_empty, {}});
  WindowBuilder size_cut;
  // Opcode 1 is an ADD whose size follows, but 0x81 says another byte comes, and the instructions
  // end there.
  size_cut.raw(1, "\x81");
  cases.push_back({"size runs past the instructions", size_cut, {}});
  WindowBuilder same_cut;
  // Opcode 19 + 16*6 = 115 is a same-mode COPY whose size follows. The size 1 is present, but the
  // address section holds no byte for it.
  same_cut.add("a").raw(19 + 16 * 6, varint(1));
  // One byte more for the copy, on top of the ADD's byte already counted.
  same_cut.target_length += 1;
  cases.push_back({"same mode without an address byte", same_cut, {}});
  for (const Case& c : cases) {
    WindowShape shape;
    shape.target_length = c.target;
    Delta d(file_header() + window(c.body, shape));
    EXPECT_EQ(d.decode_only(), std::nullopt) << c.name;
  }
}

TEST(VcdiffOpen, HeadersAndTheirErrors) {
  // A plain window that decodes to "hi", appended to most of the headers below.
  const std::string body = window(WindowBuilder().add("hi"));
  WindowShape compressed;
  // delta_indicator 0x01 marks the window's sections as compressed a second time.
  compressed.delta_indicator = 0x01;
  // Header indicator bits are 0x01 for a secondary compressor, 0x02 for a code table and 0x04 for
  // application data, each followed by its field. The version byte is not checked, and an empty
  // code table and padded lengths open. A cut application-data length is unreadable, while any
  // code table, even a cut one, gets its own refusal.
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
    std::string error;
    bool secondary;
  } cases[] = {
      {"any version", file_header(0, "", 0x55) + body, true, "", false},
      {"empty code table", file_header(0x02, varint(0)) + body, true, "", false},
      {"application data", file_header(0x04, varint(3) + "abc") + body, true, "", false},
      {"ten-byte app length", file_header(0x04, varint(1, 10) + "z") + body, true, "", false},
      {"code table", file_header(0x02, varint(1)) + body, false,
       "test.vcdiff carries a code table, which is not supported", false},
      {"code table length cut", file_header(0x02, "\x80"), false,
       "test.vcdiff carries a code table, which is not supported", false},
      {"secondary compressor", file_header(0x01, "\x02") + body, false,
       "test.vcdiff is compressed a second time, which is not supported", true},
      {"compressed window", file_header() + window(WindowBuilder().add("hi"), compressed), false,
       "test.vcdiff is compressed a second time, which is not supported", true},
      {"no windows", file_header(0x04, varint(2) + "ab"), false, "test.vcdiff has no windows", false},
      {"cut window header", file_header() + body.substr(0, 3), false, "cannot read test.vcdiff", false},
      {"cut app length", file_header(0x04), false, "cannot read test.vcdiff", false},
      {"eleven-byte integer", file_header() + "\x00"s + std::string(10, '\x80') + "\x01", false,
       "cannot read test.vcdiff", false},
      {"not vcdiff", "\xD6\xC3\xC5\x00\x00"s + body, false, "test.vcdiff is not a VCDIFF delta", false},
      {"empty", "", false, "cannot read the patch delta test.vcdiff", false},
  };
  // After each open, the secondary flag, has_patch_windows and patched_size show what that open
  // left behind.
  for (const Case& c : cases) {
    Delta d(c.bytes);
    EXPECT_EQ(d.open(), c.opens) << c.name;
    EXPECT_EQ(d.error, c.error) << c.name;
    EXPECT_EQ(vcdiff_needs_secondary_decompression(), c.secondary) << c.name;
    EXPECT_EQ(has_patch_windows(), c.opens) << c.name;
    if (c.opens) {
      std::vector<std::uint8_t> out;
      // Whatever header came before it, the one window decodes to "hi".
      ASSERT_TRUE(decode_window(patch_windows()[0], out)) << c.name;
      EXPECT_EQ(bytes_of(out), "hi");
    } else {
      // A failed open leaves no output size.
      EXPECT_EQ(patched_size(), 0u) << c.name;
    }
  }
}

TEST(VcdiffOpen, IndexesWindowsWithTheirOffsetsAndChecksums) {
  WindowShape first;
  // 0x05 combines a source segment (0x01) with a checksum (0x04).
  first.indicator = 0x05;
  first.source_length = 4;
  first.source_position = 6;
  first.adler32 = 0x01020304;
  const std::string w1 = window(WindowBuilder().copy(4, 0, 0), first);
  const std::string w2 = window(WindowBuilder().add("xyz"));
  Delta d(file_header() + w1 + w2, "0123456789");
  ASSERT_TRUE(d.open());
  const auto& ws = patch_windows();
  ASSERT_EQ(ws.size(), 2u);
  // The file header takes the first 5 bytes of the file.
  EXPECT_EQ(ws[0].encoding_offset, 5u + 4);   // indicator, two segment fields, length
  // The encoding runs to the end of the first window.
  EXPECT_EQ(ws[0].encoding_offset + ws[0].encoding_length, 5u + w1.size());
  EXPECT_EQ(ws[0].source_position, 6u);
  EXPECT_EQ(ws[0].source_length, 4u);
  EXPECT_TRUE(ws[0].has_checksum);
  EXPECT_EQ(ws[0].adler32, 0x01020304u);
  // The second window's output starts after the first window's 4 copied bytes.
  EXPECT_EQ(ws[1].target_offset, 4u);
  EXPECT_FALSE(ws[1].has_checksum);
  // 4 copied bytes plus 3 added bytes.
  EXPECT_EQ(patched_size(), 7u);
}

TEST(VcdiffDecode, EncodingLengthsOutOfBoundsFailWithoutReading) {
  Delta d(file_header() + window(WindowBuilder().add("hi")));
  ASSERT_TRUE(d.open());
  // Zero, one byte over 256 MiB and 2^40 are refused by the length check alone, so the count of
  // reads from the delta does not move.
  for (std::uint64_t length : {0ull, (256ull << 20) + 1, 1ull << 40}) {
    PatchWindow w = patch_windows()[0];
    w.encoding_length = length;
    const int reads = d.delta.reads;
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(decode_window(w, out)) << length;
    EXPECT_EQ(d.delta.reads, reads) << length;
  }
  // A length that runs past the end of the file is found with a one-byte
  // read, before anything is allocated for it.
  WindowShape shape;
  shape.encoding_length = 200u << 20;
  Delta past(file_header() + window(WindowBuilder().add("hi"), shape));
  ASSERT_TRUE(past.open());
  const int reads = past.delta.reads;
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(decode_window(patch_windows()[0], out));
  EXPECT_EQ(past.delta.reads - reads, 1);
}

TEST(VcdiffDecode, HostileSizesFailCleanly) {
  // A run far past any real window, a segment at the end of the 64-bit range,
  // and a near address that would wrap.
  WindowBuilder run;
  // A run of 2^40 bytes fails instead of being written out.
  run.run('x', 1ull << 40);
  Delta big(file_header() + window(run));
  EXPECT_EQ(big.decode_only(), std::nullopt);

  WindowShape edge;
  edge.indicator = 0x01;
  edge.source_position = UINT64_MAX - 10;
  edge.source_length = 10;
  // Position plus length reaches exactly UINT64_MAX without wrapping, so only the decode fails,
  // against a 3-byte source.
  Delta far(file_header() + window(WindowBuilder().copy(4, 0, 2), edge), "abc");
  EXPECT_EQ(far.decode_only(), std::nullopt);

  WindowShape wrap = edge;
  wrap.source_position = UINT64_MAX - 5;
  Delta wrapped(file_header() + window(WindowBuilder().copy(4, 0, 2), wrap), "abc");
  // Here position plus length passes UINT64_MAX, and the open itself refuses the window.
  EXPECT_FALSE(wrapped.open());
  EXPECT_EQ(wrapped.error, "cannot read test.vcdiff");

  WindowShape huge;
  huge.indicator = 0x01;
  huge.source_length = UINT64_MAX - 2;
  // The first copy stores UINT64_MAX - 4 in near[0], and the second adds 10 to it, which would
  // wrap past 2^64.
  Delta near_wrap(file_header() + window(WindowBuilder().copy(1, 0, UINT64_MAX - 4).copy(1, 2, 10), huge),
                  "abc");
  EXPECT_EQ(near_wrap.decode_only(), std::nullopt);

  // Zero bytes after the header (a download cut short into a file laid out
  // whole beforehand) are no windows: the open stops at the first.
  Delta zeros(file_header() + std::string(1 << 20, '\0') + window(WindowBuilder().add("hi")));
  EXPECT_FALSE(zeros.open());
  EXPECT_EQ(zeros.error, "cannot read test.vcdiff");
  // Fewer than 20 reads shows the open did not walk the megabyte of zeros.
  EXPECT_LT(zeros.delta.reads, 20);
  EXPECT_FALSE(has_patch_windows());
}

// What the decoder must serve: the segment laid out whole, the plain way.
std::string whole_segment(const PatchConfig& config, const std::string& source, std::uint64_t position,
                          std::uint64_t length) {
  // The walk starts at the segment's first byte. A zero range covering the current position gives
  // zeros up to its end; otherwise an overlay covering it gives its bytes; otherwise the rest of
  // the segment comes from the source. Ranges are looked at only where the walk stands, so one
  // that starts inside a stretch of plain source is not applied. Zero ranges are tried first, so
  // they win where both cover a byte.
  std::string out;
  std::uint64_t p = position;
  const std::uint64_t end = position + length;
  while (p < end) {
    bool step = false;
    for (const ZeroRange& z : config.zero_ranges) {
      // Comparing p - offset with size avoids adding offset and size, a sum that could wrap.
      if (p >= z.offset && p - z.offset < z.size) {
        // A range that runs past the segment stops at its end.
        const std::uint64_t stop = std::min(end, z.offset + z.size);
        out.append(stop - p, '\0');
        p = stop;
        step = true;
        break;
      }
    }
    if (step) continue;
    for (const ByteOverlay& o : config.byte_overlays) {
      if (p >= o.offset && p - o.offset < o.bytes.size()) {
        const std::uint64_t stop = std::min<std::uint64_t>(end, o.offset + o.bytes.size());
        out += o.bytes.substr(p - o.offset, stop - p);
        p = stop;
        step = true;
        break;
      }
    }
    if (step) continue;
    // Once plain source is reached, everything to the segment's end is taken from it.
    out += source.substr(p, end - p);
    break;
  }
  return out;
}

TEST(VcdiffSegment, ZeroRangesAndOverlaysAsTheWholeSegmentReadsThem) {
  const std::string source = counting(100);
  // In "zero then overlay", the zeros cover 5..14, so segment bytes 10..14 are zero. The overlay
  // at 12 then supplies "def" for 15..17, and the source resumes at 18 for the remaining 42 bytes.
  struct Case {
    const char* name;
    std::vector<ZeroRange> zeros;
    std::vector<ByteOverlay> overlays;
    std::string expected;   // segment 10..60
  } cases[] = {
      {"range after unread bytes is not applied", {{30, 5}}, {}, source.substr(10, 50)},
      {"range at the start", {{0, 20}, {40, 5}}, {}, std::string(10, '\0') + source.substr(20, 40)},
      {"zero then overlay", {{5, 10}}, {{12, "abcdef"}},
       std::string(5, '\0') + "def" + source.substr(18, 42)},
      {"zero wins over overlay", {{10, 3}}, {{10, "xyzw"}},
       std::string(3, '\0') + "w" + source.substr(14, 46)},
      {"whole segment zero", {{0, 1000}}, {}, std::string(50, '\0')},
  };
  for (const Case& c : cases) {
    WindowShape shape;
    shape.indicator = 0x01;
    shape.source_position = 10;
    shape.source_length = 50;
    // One copy of the whole 50-byte segment shows every byte it holds.
    Delta d(file_header() + window(WindowBuilder().copy(50, 0, 0), shape), source);
    d.config.zero_ranges = c.zeros;
    d.config.byte_overlays = c.overlays;
    EXPECT_EQ(d.decode_only(), c.expected) << c.name;
  }
}

TEST(VcdiffSegment, ScatteredCopiesServeWhatTheWholeSegmentHolds) {
  std::mt19937 rng(1234);
  const std::string source = counting(600);
  for (int round = 0; round < 300; ++round) {
    PatchConfig config;
    config.delta = "test.vcdiff";
    // Up to three zero ranges and up to two overlays, at random offsets within the 600-byte
    // source.
    for (int i = rng() % 4; i > 0; --i) config.zero_ranges.push_back({rng() % 600, rng() % 80});
    for (int i = rng() % 3; i > 0; --i) config.byte_overlays.push_back({rng() % 600, counting(rng() % 40 + 1)});
    const std::uint64_t position = rng() % 300;
    // The segment is at least one byte long.
    const std::uint64_t length = rng() % 300 + 1;
    const std::string segment = whole_segment(config, source, position, length);
    WindowBuilder w;
    std::string expected;
    for (int i = rng() % 12 + 1; i > 0; --i) {
      const std::uint64_t at = rng() % length;
      // The size lies between 1 and length - at, so each copy stays inside the segment.
      const std::uint64_t size = rng() % (length - at) + 1;
      w.copy(size, 0, at);
      expected += segment.substr(at, size);
    }
    WindowShape shape;
    shape.indicator = 0x01;
    shape.source_position = position;
    shape.source_length = length;
    Delta d(file_header() + window(w, shape), source);
    d.config = config;
    // ASSERT stops at the first round that differs and prints its number.
    ASSERT_EQ(d.decode_only(), expected) << "round " << round;
  }
}

TEST(VcdiffDecode, SourceReadFailureFailsTheWindow) {
  WindowShape shape;
  shape.indicator = 0x01;
  shape.source_position = 50;
  shape.source_length = 10;
  // The source holds only 5 bytes, far short of the segment at 50..59.
  Delta d(file_header() + window(WindowBuilder().copy(4, 0, 0), shape), "short");
  EXPECT_EQ(d.decode_only(), std::nullopt);
  // Covered by a zero range, the same window needs no source at all.
  d.config.zero_ranges = {{40, 100}};
  EXPECT_EQ(d.decode_only(), std::string(4, '\0'));
}

TEST(VcdiffChecksum, MismatchDecodesAndIsReportedOncePerOpen) {
  WindowShape shape;
  shape.indicator = 0x04;
  shape.adler32 = 0xDEADBEEF;
  Delta d(file_header() + window(WindowBuilder().add("abc"), shape));
  const std::string line =
      "patch: window at 0 decodes but does not match this disc; the two dumps differ in space no "
      "file owns, so its bytes are served anyway\n";
  // There are two opens with two decodes each. Every decode yields "abc" with matched false, but
  // the line appears only once per open.
  for (int open = 0; open < 2; ++open) {
    ASSERT_TRUE(d.open());
    testing::internal::CaptureStderr();
    std::vector<std::uint8_t> out;
    bool matched = true;
    EXPECT_TRUE(decode_window(patch_windows()[0], out, &matched));
    EXPECT_FALSE(matched);
    EXPECT_EQ(bytes_of(out), "abc");
    matched = true;
    EXPECT_TRUE(decode_window(patch_windows()[0], out, &matched));
    EXPECT_FALSE(matched);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(line), std::string::npos);
    // find and rfind landing on the same place means the line occurs exactly once.
    EXPECT_EQ(err.find(line), err.rfind(line));
  }
  // A failed decode leaves the caller's flag alone.
  WindowShape short_shape;
  short_shape.indicator = 0x04;
  // A target length of 9 against 3 added bytes fails the decode.
  short_shape.target_length = 9;
  Delta bad(file_header() + window(WindowBuilder().add("abc"), short_shape));
  ASSERT_TRUE(bad.open());
  std::vector<std::uint8_t> out;
  bool matched = true;
  EXPECT_FALSE(decode_window(patch_windows()[0], out, &matched));
  EXPECT_TRUE(matched);
}

// One-byte windows: those at the listed indexes decode (with a matching
// checksum unless told otherwise), the others are broken.
std::string one_byte_windows(int count, const std::vector<int>& good, const std::vector<int>& mismatched = {}) {
  // Each window adds one "z". A good window carries the Adler-32 of "z", a mismatched one carries
  // 0, which is not that sum, and a broken one has its data emptied.
  std::string out = file_header();
  for (int i = 0; i < count; ++i) {
    const bool ok = std::find(good.begin(), good.end(), i) != good.end();
    const bool off = std::find(mismatched.begin(), mismatched.end(), i) != mismatched.end();
    WindowShape shape;
    shape.indicator = 0x04;
    shape.adler32 = off ? 0 : test::adler32_of("z");
    WindowBuilder body;
    body.add("z");
    if (!ok) body.data.clear();   // the ADD reads past the data section
    out += window(body, shape);
  }
  return out;
}

TEST(VcdiffSample, SpreadsOverTheIndexAndCounts) {
  // The picks are floor(i * 100 / 12) for i = 0..11, for example 4 * 100 / 12 = 33. Only these
  // windows decode, so decoded = 12 shows that exactly they were sampled.
  const std::vector<int> picks = {0, 8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91};
  {
    Delta d(one_byte_windows(100, picks, {33, 66}));
    ASSERT_TRUE(d.open());
    testing::internal::CaptureStderr();
    // Stderr is captured to keep the mismatch lines out of the test output.
    const PatchSample s = sample_windows(12);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.windows, 100);
    EXPECT_EQ(s.decoded, 12);
    // Windows 33 and 66 decode but miss their checksum, leaving 10 of 12 matched. Each window
    // holds one byte, so 33 is both that window's index and its output offset.
    EXPECT_EQ(s.matched, 10);
    EXPECT_EQ(s.first_mismatch, 33u);
    // A count of 0 decodes the same 12 windows.
    const PatchSample all = sample_windows(0);
    EXPECT_EQ(all.decoded, 12);
  }
  {
    std::vector<int> every = {0, 1, 2, 3, 4};
    Delta d(one_byte_windows(5, every));
    ASSERT_TRUE(d.open());
    // Asking for 12 of 5 windows decodes each of the 5 once, and with no mismatch first_mismatch
    // stays 0.
    const PatchSample s = sample_windows(12);
    EXPECT_EQ(s.decoded, 5);
    EXPECT_EQ(s.matched, 5);
    EXPECT_EQ(s.first_mismatch, 0u);
  }
}

TEST(VcdiffReadPatched, SpansWindowsAndKeepsTwoDecoded) {
  std::string bytes = file_header();
  // Three windows of ten bytes each: A at 0..9, B at 10..19 and C at 20..29.
  for (char c : std::string("ABC")) bytes += window(WindowBuilder().run(c, 10));
  Delta d(bytes);
  ASSERT_TRUE(d.open());
  const int per_decode = 2;   // the probe of the last byte, then the encoding
  int reads = d.delta.reads;
  std::uint8_t buf[30];
  // Bytes 5..24 touch all three windows, and each is decoded once.
  ASSERT_TRUE(read_patched(5, buf, 20));
  EXPECT_EQ(std::string(buf, buf + 20), std::string(5, 'A') + std::string(10, 'B') + std::string(5, 'C'));
  EXPECT_EQ(d.delta.reads - reads, 3 * per_decode);
  // Slots now hold C (replacing A) and B: B costs nothing, A decodes again.
  reads = d.delta.reads;
  // Bytes 12..14 lie in B, which is still held.
  ASSERT_TRUE(read_patched(12, buf, 3));
  EXPECT_EQ(d.delta.reads, reads);
  // Byte 0 needs A, which was dropped when C came in, so it costs one more decode.
  ASSERT_TRUE(read_patched(0, buf, 1));
  EXPECT_EQ(d.delta.reads - reads, per_decode);
  // A zero-byte read at 29 succeeds and the last byte reads, but anything reaching byte 30,
  // including 25..34, fails.
  EXPECT_TRUE(read_patched(29, buf, 0));
  EXPECT_TRUE(read_patched(29, buf, 1));
  EXPECT_FALSE(read_patched(30, buf, 1));
  EXPECT_FALSE(read_patched(25, buf, 10));
  // A failed open leaves nothing to read.
  Delta none("");
  EXPECT_FALSE(none.open());
  EXPECT_FALSE(has_patch_windows());
  EXPECT_FALSE(read_patched(0, buf, 1));
}

TEST(VcdiffReadPatched, EmptyWindowsDecodeAndAreSteppedOver) {
  WindowShape checked;
  checked.indicator = 0x04;
  checked.adler32 = 1;   // the Adler-32 of nothing
  // The middle window's instructions add and repeat nothing: its output has
  // no bytes, nor a buffer to write none of them to.
  Delta d(file_header() + window(WindowBuilder().run('A', 3)) + window(WindowBuilder().add("").run('B', 0), checked) +
          window(WindowBuilder().run('C', 3)));
  ASSERT_TRUE(d.open());
  ASSERT_EQ(patch_windows().size(), 3u);
  // out starts with 5 bytes, and the decode leaves it empty.
  std::vector<std::uint8_t> out(5);
  bool matched = false;
  EXPECT_TRUE(decode_window(patch_windows()[1], out, &matched));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(matched);
  std::vector<std::uint8_t> none;
  EXPECT_TRUE(decode_window(patch_windows()[1], none, &matched));
  EXPECT_TRUE(none.empty());
  std::uint8_t buf[6];
  // read_patched steps over the empty window, so the six bytes come from the first and third
  // windows.
  ASSERT_TRUE(read_patched(0, buf, 6));
  EXPECT_EQ(std::string(buf, buf + 6), "AAACCC");
}

TEST(VcdiffTrace, LinesGoToStandardErrorWhenAsked) {
  // The switch is read once per process, so the lines are looked for in a
  // fresh run of this test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT runs the block in a child process, requires exit code 0 and matches the child's
  // standard error against the four lines.
  EXPECT_EXIT(
      {
        setenv("DFG_PATCH_DEBUG", "", 1);
        // The second window's sections claim more than its encoding holds.
        const std::string bad = "\x00\x06\x02\x00\x05\x02\x00"s + "a";
        Delta d(file_header() + window(WindowBuilder().add("ab")) + bad);
        std::vector<std::uint8_t> out;
        if (d.open()) {
          // The first window decodes and gives the first two lines. The second window, at output
          // offset 2, fails on its section sizes and gives the last two.
          decode_window(patch_windows()[0], out);
          decode_window(patch_windows()[1], out);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "patch: decode window@0 encoding [0-9]+ source 0\\+0\n"
      "patch: window@0 ok 2 bytes\n"
      "patch: decode window@2 encoding 6 source 0\\+0\n"
      "patch: window@2 sections 5\\+2\\+0 past 6\n");
}

}  // namespace
}  // namespace kvl
