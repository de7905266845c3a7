// One TrueType font held in memory, read through stb_truetype, and the search
// for the system's regular, bold and monospace fonts. Metrics that text
// measuring asks for again and again (glyph index, advance, kerning) are
// remembered per font; they never change for a given file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl {

enum class FontRole { Regular = 0, Bold = 1, Mono = 2 };

// Names the test suites use to point the font search at a folder of their own.
inline constexpr char16_t kFontDirVariable[] = u"KVL_FONT_DIR";

class Font {
 public:
  // Null when the bytes are no usable TrueType font.
  static std::unique_ptr<Font> from_bytes(std::vector<unsigned char> bytes);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Font units to pixels for a font drawn pixels tall (ascent - descent).
  float scale_for_pixels(float pixels) const;
  // hhea ascent, descent and line gap in font units.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int line_gap() const { return line_gap_; }

  // 0 when the font has no glyph for the code point.
  int glyph_index(int code_point);
  // Advance width of the code point's glyph in font units.
  int advance_width(int code_point);
  // Kerning between two code points in font units.
  int kern(int first, int second);
  // 8-bit coverage bitmap of a glyph at a sub-pixel shift; empty for blank glyphs.
  void render(int glyph, float scale, float shift_x, float shift_y, int* width, int* height,
              int* x_offset, int* y_offset, std::vector<unsigned char>& bytes) const;

  // The size the current text style asked for; set before every use.
  float pixel_size = 13.0f;

 private:
  struct Info;
  struct GlyphMetrics {
    int index = -1;
    int advance = 0;
  };
  Font() = default;
  GlyphMetrics& metrics(int code_point);

  std::vector<unsigned char> bytes_;
  std::unique_ptr<Info> info_;
  int ascent_ = 0, descent_ = 0, line_gap_ = 0;
  bool has_kerning_ = false;
  std::vector<GlyphMetrics> low_metrics_;  // code points below 256
  std::unordered_map<int, GlyphMetrics> other_metrics_;
  std::vector<std::int16_t> low_kern_;  // pairs of code points below 256
  std::unordered_map<std::uint64_t, int> other_kern_;
};

// Reads and checks one font file; null when it is missing, empty or broken.
std::unique_ptr<Font> load_font_file(const std::filesystem::path& path);

// Files tried for a role, in order of preference: the folder named by
// KVL_FONT_DIR alone when that is set, else the platform's font folders.
std::vector<std::filesystem::path> font_candidates(FontRole role);

// The first usable candidate, or null.
std::unique_ptr<Font> find_system_font(FontRole role);

}  // namespace kvl
