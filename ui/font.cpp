/*
 * Reads a TrueType file into memory and checks that its table directory lies inside the bytes
 * before stb_truetype is given them. Font keeps those bytes for as long as it lives, because the
 * stb state points into them. Glyph index and advance are looked up lazily and kept, in a
 * 256-entry vector for low code points and in a map for all others. Kerning is kept the same way,
 * in a 256×256 table or a map keyed by both code points. font_candidates lists the paths to try in
 * order of preference, and find_system_font returns the first one that loads.
 */
#include "ui/font.h"

#include <algorithm>

#include <stb_truetype.h>

#include "core/platform.h"
#include "core/text.h"
#include "ui/file_bytes.h"
#include "ui/system_font_names.h"

namespace kvl {

struct Font::Info {
  stbtt_fontinfo stb{};
};

namespace {

constexpr int kLowRange = 256;
// Marks a low-range kerning pair that has not been looked up yet.
constexpr std::int16_t kUnknownKern = INT16_MIN;

std::uint32_t read_u32(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// stb_truetype trusts the offsets in the file. A cut or damaged file must be
// skipped rather than read past its end, so every table the directory names
// has to lie inside the bytes we hold.
bool table_directory_fits(const std::vector<unsigned char>& bytes, std::size_t start) {
  const std::size_t size = bytes.size();
  // The offset table header is 12 bytes, and its big-endian table count sits at bytes 4 and 5.
  if (start + 12 > size) return false;
  const std::size_t tables = static_cast<std::size_t>(bytes[start + 4]) << 8 | bytes[start + 5];
  // Each table record is 16 bytes, with its offset at +8 and its length at +12.
  if (tables == 0 || start + 12 + tables * 16 > size) return false;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = start + 12 + i * 16;
    // These are widened to 64 bits so that offset + length of two 32-bit values cannot wrap before
    // the comparison.
    const std::uint64_t offset = read_u32(bytes, record + 8);
    const std::uint64_t length = read_u32(bytes, record + 12);
    if (offset + length > size) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Font> Font::from_bytes(std::vector<unsigned char> bytes) {
  if (bytes.empty()) return nullptr;
  // Takes font 0 of a collection; the result is negative when the bytes are not a font.
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (offset < 0 || !table_directory_fits(bytes, static_cast<std::size_t>(offset))) return nullptr;
  std::unique_ptr<Font> font(new Font());
  // The bytes are moved into the Font before stbtt_InitFont, so the pointer stb keeps refers to
  // bytes_ and not to the local vector.
  font->bytes_ = std::move(bytes);
  font->info_ = std::make_unique<Info>();
  if (!stbtt_InitFont(&font->info_->stb, font->bytes_.data(), offset)) return nullptr;
  stbtt_GetFontVMetrics(&font->info_->stb, &font->ascent_, &font->descent_, &font->line_gap_);
  // With neither a kern nor a GPOS table, kern() returns 0 without any lookup.
  font->has_kerning_ = font->info_->stb.kern != 0 || font->info_->stb.gpos != 0;
  // Each slot starts with index -1, which means not looked up yet.
  font->low_metrics_.resize(kLowRange);
  return font;
}

Font::~Font() = default;

float Font::scale_for_pixels(float pixels) const {
  return stbtt_ScaleForPixelHeight(&info_->stb, pixels);
}

Font::GlyphMetrics& Font::metrics(int code_point) {
  // Negative code points and those from 256 up use the map; operator[] inserts a default entry
  // with index -1.
  GlyphMetrics& m = code_point >= 0 && code_point < kLowRange ? low_metrics_[code_point]
                                                               : other_metrics_[code_point];
  // stb returns 0 for a missing glyph, so every entry that has been filled holds an index of 0 or
  // more.
  if (m.index < 0) {
    m.index = stbtt_FindGlyphIndex(&info_->stb, code_point);
    int lsb = 0;
    stbtt_GetGlyphHMetrics(&info_->stb, m.index, &m.advance, &lsb);
  }
  return m;
}

int Font::glyph_index(int code_point) { return metrics(code_point).index; }

int Font::advance_width(int code_point) { return metrics(code_point).advance; }

int Font::kern(int first, int second) {
  if (!has_kerning_) return 0;
  auto look_up = [&] {
    return stbtt_GetGlyphKernAdvance(&info_->stb, glyph_index(first), glyph_index(second));
  };
  if (first >= 0 && first < kLowRange && second >= 0 && second < kLowRange) {
    // Allocated on the first low pair only: 65536 int16 values, which is 128 KiB.
    if (low_kern_.empty()) low_kern_.assign(kLowRange * kLowRange, kUnknownKern);
    std::int16_t& k = low_kern_[static_cast<std::size_t>(first) * kLowRange + second];
    if (k == kUnknownKern) k = static_cast<std::int16_t>(look_up());
    return k;
  }
  // The first code point goes in the high 32 bits; for example, 0x4E00 and 0x3002 give the key
  // 0x00004E0000003002.
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32 |
                            static_cast<std::uint32_t>(second);
  auto it = other_kern_.find(key);
  if (it == other_kern_.end()) it = other_kern_.emplace(key, look_up()).first;
  return it->second;
}

void Font::render(int glyph, float scale, float shift_x, float shift_y, int* width, int* height,
                  int* x_offset, int* y_offset, std::vector<unsigned char>& bytes) const {
  int w = 0, h = 0, xo = 0, yo = 0;
  unsigned char* bitmap =
      stbtt_GetGlyphBitmapSubpixel(&info_->stb, scale, scale, shift_x, shift_y, glyph, &w, &h, &xo, &yo);
  bytes.clear();
  // A blank glyph such as a space gives no bitmap or a zero size; width and height are then
  // reported as 0.
  if (bitmap && w > 0 && h > 0) {
    bytes.assign(bitmap, bitmap + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  } else {
    w = h = 0;
  }
  if (bitmap) stbtt_FreeBitmap(bitmap, nullptr);
  *width = w;
  *height = h;
  *x_offset = xo;
  *y_offset = yo;
}

std::unique_ptr<Font> load_font_file(const std::filesystem::path& path) {
  std::vector<unsigned char> bytes;
  if (!read_file_bytes(path, bytes)) return nullptr;
  return Font::from_bytes(std::move(bytes));
}

std::vector<std::filesystem::path> font_candidates(FontRole role) {
  std::vector<std::filesystem::path> out;
  const std::u16string override_dir = get_env(kFontDirVariable);
  for (const font_names::Family& family : font_names::kFamilies) {
    std::filesystem::path folder;
    if (!override_dir.empty()) {
      folder = to_path(override_dir);
    } else if (family.folder[0] != '\0') {
      folder = family.folder;
    } else {
#ifdef _WIN32
      std::u16string root = get_env(u"SystemRoot");
      // Falls back to C:/Windows when SystemRoot is unset.
      folder = to_path(root.empty() ? u"C:/Windows" : root) / "Fonts";
#else
      continue;  // no Windows fonts folder here
#endif
    }
    // The name arrays have a fixed size and may end early with a null entry, which the loop below
    // stops at.
    const char* const* names = family.regular;
    std::size_t count = std::size(family.regular);
    if (role == FontRole::Bold) {
      names = family.bold;
      count = std::size(family.bold);
    } else if (role == FontRole::Mono) {
      names = family.mono;
      count = std::size(family.mono);
    }
    for (std::size_t i = 0; i < count && names[i]; ++i) {
      std::filesystem::path candidate = folder / names[i];
      // One folder for every family repeats the names that two families share.
      if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
    }
  }
  return out;
}

std::unique_ptr<Font> find_system_font(FontRole role) {
  // Each candidate is read and checked in full until one of them loads.
  for (const std::filesystem::path& candidate : font_candidates(role)) {
    if (auto font = load_font_file(candidate)) return font;
  }
  return nullptr;
}

}  // namespace kvl
