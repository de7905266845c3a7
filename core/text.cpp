// UTF-8 <-> UTF-16 by hand, so that broken input is handled the same way on
// every platform (iconv and codecvt each have their own error rules).
#include "core/text.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool is_space(char16_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
char16_t lower_unit(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

std::u16string utf8_to_wide(std::string_view bytes) {
  std::u16string out;
  append_utf8_to_wide(out, bytes);
  return out;
}

void append_utf8_to_wide(std::u16string& out, std::string_view bytes) {
  const size_t base = out.size();
  out.resize(base + bytes.size());
  out.resize(base + decode_utf8(bytes, out.data() + base));
}

// No byte gives more than one unit (a four-byte sequence gives two), so the
// output is written through a pointer: child output comes through here line
// by line, and push_back's checks would dominate.
size_t decode_utf8(std::string_view bytes, char16_t* out) {
  char16_t* d = out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, sixteen or eight bytes at a time.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(chunk) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(chunk, zero));
      d += 16;
      i += 16;
    }
#endif
    while (i + 8 <= n) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      if (chunk & 0x8080808080808080ULL) break;
      for (int k = 0; k < 8; ++k) d[k] = p[i + k];
      d += 8;
      i += 8;
    }
    if (i >= n) break;
    unsigned char lead = p[i];
    if (lead < 0x80) {
      *d++ = lead;
      ++i;
      continue;
    }
    int more;
    std::uint32_t value;
    if (lead >= 0xC0 && lead <= 0xDF) {
      more = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      more = 3;
      value = lead & 0x07;
    } else {
      *d++ = kReplacement;
      ++i;
      continue;
    }
    size_t used = 1;
    while (more > 0 && i + used < n && is_continuation(p[i + used])) {
      value = (value << 6) | (p[i + used] & 0x3F);
      ++used;
      --more;
    }
    i += used;
    if (more > 0) {
      // The byte that broke the sequence off starts the next character.
      *d++ = kReplacement;
      continue;
    }
    if (value < 0x10000) {
      *d++ = char16_t(value);
    } else {
      // Values above U+10FFFF are not refused; they give what the formula gives.
      *d++ = char16_t(0xD800 + ((value - 0x10000) >> 10));
      *d++ = char16_t(0xDC00 + (value & 0x3FF));
    }
  }
  return size_t(d - out);
}

std::string wide_to_utf8(std::u16string_view text) {
  // Written through a pointer into room for the longest result (three bytes
  // a unit; a surrogate pair gives four for two), then cut to what was
  // written: long texts (a code list, settings with thousands of names) are
  // converted whole, and a push per byte costs several times the work.
  std::string out(text.size() * 3, '\0');
  char* const start = out.data();
  char* p = start;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    std::uint32_t u = text[i];
    if (u < 0x80) {
      *p++ = char(u);
    } else if (u < 0x800) {
      *p++ = char(0xC0 | (u >> 6));
      *p++ = char(0x80 | (u & 0x3F));
    } else if (is_high_surrogate(char16_t(u)) && i + 1 < n && is_low_surrogate(text[i + 1])) {
      std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      *p++ = char(0xF0 | (cp >> 18));
      *p++ = char(0x80 | ((cp >> 12) & 0x3F));
      *p++ = char(0x80 | ((cp >> 6) & 0x3F));
      *p++ = char(0x80 | (cp & 0x3F));
      ++i;
    } else {
      *p++ = char(0xE0 | (u >> 12));
      *p++ = char(0x80 | ((u >> 6) & 0x3F));
      *p++ = char(0x80 | (u & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(p - start));
  return out;
}

std::vector<int> to_code_points(std::u16string_view text) {
  std::vector<int> out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t u = text[i];
    if (is_high_surrogate(u) && i + 1 < n && is_low_surrogate(text[i + 1])) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::u16string trim(std::u16string text) {
  size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_space(text[begin])) ++begin;
  text.erase(end);
  text.erase(0, begin);
  return text;
}

std::string_view trim_bytes(std::string_view bytes) {
  const auto blank = [](char c) { return is_space(static_cast<unsigned char>(c)); };
  while (!bytes.empty() && blank(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && blank(bytes.back())) bytes.remove_suffix(1);
  return bytes;
}

std::vector<std::u16string> split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(separator, start);
    if (at == std::u16string_view::npos) at = text.size();
    if (at > start) out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

std::u16string join(const std::vector<std::u16string>& items, std::u16string_view separator) {
  std::u16string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(separator);
    out.append(items[i]);
  }
  return out;
}

std::u16string to_lower(std::u16string text) {
  for (char16_t& c : text) c = lower_unit(c);
  return text;
}

bool ends_with_ci(std::u16string_view text, std::u16string_view suffix) {
  if (suffix.size() > text.size()) return false;
  std::u16string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (lower_unit(tail[i]) != lower_unit(suffix[i])) return false;
  }
  return true;
}

}  // namespace kvl
