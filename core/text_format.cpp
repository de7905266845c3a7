// kvl::format: printf rules over char16_t. The C library's wide printf reads
// 32-bit text here and fails on overflow, so the conversions are our own; each
// value carries its kind, so a mismatched argument is converted, never misread.
#include <cstdio>

#include "core/text.h"

namespace kvl {

namespace {

// Cap on the result in UTF-16 units: Out refuses anything past it, format_args stops reading the
// format once it is reached, and put_floating sizes its buffer and clamps its width from it.
constexpr size_t kMaxUnits = 4095;

// Collects the result and drops both NUL units and anything past kMaxUnits, so the conversion
// routines can write freely without checking the cap themselves.
class Out {
 public:
  Out() { text_.reserve(64); }
  bool full() const { return text_.size() >= kMaxUnits; }
  // Writes `count` copies of `c`, stopping at the cap; a count of 0 writes nothing.
  void put(char16_t c, size_t count = 1) {
    if (c == 0) return;  // the result never holds a NUL
    while (count-- > 0 && !full()) text_.push_back(c);
  }
  void put(std::u16string_view s) {
    for (char16_t c : s) {
      if (full()) return;
      put(c);
    }
  }
  // Each byte is widened as unsigned, so a byte 0xE9 becomes U+00E9, never a negative value.
  void put_ascii(std::string_view s) {
    for (char c : s) put(char16_t(static_cast<unsigned char>(c)));
  }
  std::u16string take() { return std::move(text_); }

 private:
  std::u16string text_;
};

// One parsed conversion; a width of 0 means no padding and a precision of -1 means none was given.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  int length_bits = 0;  // 0: no length modifier (int); 8, 16 or 64
  char16_t conv = 0;
};

// Pads `body` (already a complete field without padding) to the width.
void put_padded(Out& out, const Spec& spec, std::u16string_view body) {
  // Example: width 8 and body "42" give 6 spaces; a body as long as the width or longer gets no
  // padding and is never cut.
  size_t pad = spec.width > 0 && size_t(spec.width) > body.size() ? spec.width - body.size() : 0;
  if (!spec.left) out.put(u' ', pad);
  out.put(body);
  if (spec.left) out.put(u' ', pad);
}

// Text of an argument printed with %s, or of any text argument; numbers go through std::to_string,
// so a double 1.5 gives "1.500000" whatever the precision.
std::u16string arg_text(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::Kind::Wide: {
      // A wide C string stops at its first NUL.
      size_t end = a.w.find(char16_t(0));
      return std::u16string(a.w.substr(0, end));
    }
    case FormatArg::Kind::Narrow: {
      size_t end = a.n.find('\0');
      return utf8_to_wide(a.n.substr(0, end));
    }
    case FormatArg::Kind::Signed:
      return utf8_to_wide(std::to_string(a.i));
    case FormatArg::Kind::Unsigned:
      return utf8_to_wide(std::to_string(a.u));
    case FormatArg::Kind::Double:
      return utf8_to_wide(std::to_string(a.d));
  }
  return {};
}

void put_string(Out& out, const Spec& spec, const FormatArg& a) {
  std::u16string s = arg_text(a);
  // Precision counts UTF-16 units: "%.2ls" of "abc" keeps "ab".
  if (spec.precision >= 0 && size_t(spec.precision) < s.size()) s.resize(spec.precision);
  put_padded(out, spec, s);
}

void put_char(Out& out, const Spec& spec, const FormatArg& a) {
  char16_t c = 0;
  if (a.kind == FormatArg::Kind::Signed) c = char16_t(a.i);
  else if (a.kind == FormatArg::Kind::Unsigned) c = char16_t(a.u);
  else if (a.kind == FormatArg::Kind::Wide && !a.w.empty()) c = a.w[0];
  else if (a.kind == FormatArg::Kind::Narrow && !a.n.empty()) c = char16_t(static_cast<unsigned char>(a.n[0]));
  // A character value of 0 (also an empty text or a double) leaves an empty field that is still
  // padded to the width.
  std::u16string body;
  if (c != 0) body.push_back(c);
  put_padded(out, spec, body);
}

unsigned long long narrow_unsigned(unsigned long long v, int bits) {
  // No length modifier reads as a 32-bit int: -1 under %x becomes 0xFFFFFFFF and prints
  // "ffffffff".
  if (bits == 0) bits = 32;
  return bits >= 64 ? v : (v & ((1ULL << bits) - 1));
}

long long narrow_signed(long long v, int bits) {
  // hh and h wrap to 8 and 16 bits as in C, e.g. 300 under %hhd prints 44.
  if (bits == 8) return static_cast<signed char>(v);
  if (bits == 16) return static_cast<short>(v);
  return v;  // int-sized conversions keep the value the caller really passed
}

void put_integer(Out& out, const Spec& spec, const FormatArg& a) {
  const char16_t conv = spec.conv;
  const bool is_signed = conv == u'd' || conv == u'i';
  bool negative = false;
  unsigned long long magnitude = 0;
  if (a.kind == FormatArg::Kind::Double) {
    // A double under an integer conversion is truncated toward zero, so -2.7 under %d prints -2.
    long long v = static_cast<long long>(a.d);
    negative = is_signed && v < 0;
    // Negating in unsigned arithmetic gives the magnitude even of the most negative long long,
    // whose signed negation would overflow.
    magnitude = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    if (!is_signed) magnitude = narrow_unsigned(magnitude, spec.length_bits);
  } else if (is_signed) {
    long long v = a.kind == FormatArg::Kind::Signed ? narrow_signed(a.i, spec.length_bits)
                                                    : narrow_signed(static_cast<long long>(a.u), spec.length_bits);
    negative = v < 0;
    magnitude = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  } else if (a.kind == FormatArg::Kind::Signed) {
    // A negative int given to %x/%u reads as its two's complement, as in C.
    magnitude = a.i < 0 ? narrow_unsigned(static_cast<unsigned long long>(a.i), spec.length_bits)
                        : static_cast<unsigned long long>(a.i);
  } else {
    magnitude = a.u;
  }

  const unsigned base = (conv == u'x' || conv == u'X') ? 16 : conv == u'o' ? 8 : 10;
  const char* digit_set = conv == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[32];
  int nd = 0;
  // Digits come out least significant first; zero yields none, and min_digits supplies its "0". A
  // 64-bit value needs at most 22 octal digits, well under 32.
  for (unsigned long long v = magnitude; v != 0; v /= base) digits[nd++] = digit_set[v % base];

  std::u16string body;
  // With an explicit precision of 0, the value 0 prints no digits, as in C.
  int min_digits = spec.precision >= 0 ? spec.precision : 1;
  // '#' with octal forces a leading zero, e.g. 8 prints "010", and 0 still prints "0".
  if (spec.alt && base == 8 && min_digits <= nd) min_digits = nd + 1;
  std::u16string prefix;
  if (negative) prefix = u"-";
  else if (is_signed && spec.plus) prefix = u"+";
  else if (is_signed && spec.space) prefix = u" ";
  // The "0x" prefix is only added for a nonzero value, as in C.
  if (spec.alt && base == 16 && magnitude != 0) prefix += conv == u'X' ? u"0X" : u"0x";

  size_t zeros = min_digits > nd ? size_t(min_digits - nd) : 0;
  size_t field = prefix.size() + zeros + nd;
  // The 0 flag pads with zeros after the sign and prefix, and is ignored with '-' or a precision.
  // Example: "%+05d" of 42 gives prefix "+", field 3, then 2 more zeros, making "+0042".
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > 0 && size_t(spec.width) > field) {
    zeros += spec.width - field;
  }
  body = prefix;
  body.append(zeros, u'0');
  // Digits are put back in most-significant-first order.
  for (int k = nd - 1; k >= 0; --k) body.push_back(char16_t(digits[k]));
  put_padded(out, spec, body);
}

void put_floating(Out& out, const Spec& spec, const FormatArg& a) {
  double v = 0;
  if (a.kind == FormatArg::Kind::Double) v = a.d;
  else if (a.kind == FormatArg::Kind::Signed) v = static_cast<double>(a.i);
  else if (a.kind == FormatArg::Kind::Unsigned) v = static_cast<double>(a.u);
  // The narrow formatter does the digits; flags, width and precision are
  // rebuilt from the parsed spec, so nothing from the caller reaches it raw.
  char fmt[32];
  int k = 0;
  fmt[k++] = '%';
  if (spec.left) fmt[k++] = '-';
  if (spec.plus) fmt[k++] = '+';
  if (spec.space) fmt[k++] = ' ';
  if (spec.alt) fmt[k++] = '#';
  if (spec.zero) fmt[k++] = '0';
  // Width and precision always travel as '*' arguments, so the narrow format stays a few bytes
  // long.
  fmt[k++] = '*';
  fmt[k++] = '.';
  fmt[k++] = '*';
  fmt[k++] = char(spec.conv);
  fmt[k] = 0;
  // Width is clamped to kMaxUnits and precision defaults to 6 and is capped at 400, which keeps
  // most output within buf.
  int width = spec.width < int(kMaxUnits) ? spec.width : int(kMaxUnits);
  int precision = spec.precision < 0 ? 6 : (spec.precision < 400 ? spec.precision : 400);
  char buf[kMaxUnits + 512];
  int n = std::snprintf(buf, sizeof buf, fmt, width, precision, v);
  // snprintf returns the length it would have written; when that exceeds buf, only the sizeof buf
  // - 1 bytes it stored are used.
  if (n > 0) out.put_ascii(std::string_view(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1));
}

int parse_number(std::u16string_view fmt, size_t& i) {
  long long v = 0;
  while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
    // Digits stop adding once the value reaches 100000, so the result stays at most 999999 while
    // the whole run of digits is still consumed.
    if (v < 100000) v = v * 10 + (fmt[i] - u'0');
    ++i;
  }
  return int(v);
}

}  // namespace

std::u16string format_args(std::u16string_view fmt, std::initializer_list<FormatArg> args) {
  Out out;
  // Arguments are taken left to right; a '*' takes one before the value of its conversion, and a
  // missing one reads as null.
  const FormatArg* next = args.begin();
  auto take = [&]() -> const FormatArg* { return next != args.end() ? next++ : nullptr; };
  // An argument of the wrong kind for '*' is still consumed and counts as 0.
  auto take_int = [&]() -> int {
    const FormatArg* a = take();
    if (!a) return 0;
    if (a->kind == FormatArg::Kind::Signed) return int(a->i);
    if (a->kind == FormatArg::Kind::Unsigned) return int(a->u);
    return 0;
  };

  size_t i = 0;
  // Stopping here at the cap leaves the rest of the format and its arguments unread.
  while (i < fmt.size() && !out.full()) {
    char16_t c = fmt[i];
    if (c != u'%') {
      out.put(c);
      ++i;
      continue;
    }
    const size_t start = i++;
    Spec spec;
    for (; i < fmt.size(); ++i) {
      char16_t f = fmt[i];
      if (f == u'-') spec.left = true;
      else if (f == u'+') spec.plus = true;
      else if (f == u' ') spec.space = true;
      else if (f == u'#') spec.alt = true;
      else if (f == u'0') spec.zero = true;
      else break;
    }
    if (i < fmt.size() && fmt[i] == u'*') {
      ++i;
      spec.width = take_int();
      // A negative '*' width means left-justify with the absolute width, as in C.
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
    } else {
      spec.width = parse_number(fmt, i);
    }
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      if (i < fmt.size() && fmt[i] == u'*') {
        ++i;
        spec.precision = take_int();
        // A negative '*' precision counts as no precision.
        if (spec.precision < 0) spec.precision = -1;
      } else {
        spec.precision = parse_number(fmt, i);
      }
    }
    // The length modifier only changes integer conversions; 64 bits means the value is used as
    // given.
    if (i < fmt.size()) {
      char16_t m = fmt[i];
      if (m == u'h') {
        ++i;
        spec.length_bits = 16;
        if (i < fmt.size() && fmt[i] == u'h') {
          ++i;
          spec.length_bits = 8;
        }
      } else if (m == u'l') {
        ++i;
        spec.length_bits = 64;
        if (i < fmt.size() && fmt[i] == u'l') ++i;
      } else if (m == u'z' || m == u'j' || m == u't' || m == u'L' || m == u'q') {
        ++i;
        spec.length_bits = 64;
      }
    }
    // A specification cut off by the end of the format is copied literally, e.g. "50%" prints
    // "50%".
    if (i >= fmt.size()) {
      out.put(fmt.substr(start));
      break;
    }
    spec.conv = fmt[i++];
    switch (spec.conv) {
      case u'%':
        out.put(u'%');
        break;
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
      case u's': case u'S': case u'c': case u'C': {
        const FormatArg* a = take();
        if (!a) break;  // a missing value prints nothing rather than garbage
        // s and c are chosen by the conversion; a text argument under a numeric conversion prints
        // as text, and other values go to integer or floating output by conversion letter.
        if (spec.conv == u's' || spec.conv == u'S') put_string(out, spec, *a);
        else if (spec.conv == u'c' || spec.conv == u'C') put_char(out, spec, *a);
        else if (a->kind == FormatArg::Kind::Wide || a->kind == FormatArg::Kind::Narrow) put_string(out, spec, *a);
        else if (spec.conv == u'd' || spec.conv == u'i' || spec.conv == u'u' || spec.conv == u'x' ||
                 spec.conv == u'X' || spec.conv == u'o') put_integer(out, spec, *a);
        else put_floating(out, spec, *a);
        break;
      }
      default:
        // Unknown conversions (%n and %p among them) are copied, never acted on.
        out.put(fmt.substr(start, i - start));
        break;
    }
  }
  return out.take();
}

}  // namespace kvl
