// The Gecko translator: reads the code's word pairs, then walks them once,
// writing operation lines in the runtime's grammar.
#include "codes/translate.h"

#include "codes/code_text.h"
#include "codes/codetypes.h"
#include "core/text.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace kvl {

namespace {

struct Pair {
  std::uint32_t w0;
  std::uint32_t w1;
};

// The program's warnings, up to a limit: a caller that keeps only the first
// (assessing a listed code) does not pay for formatting a message for each
// of a long code's lines.
class Warnings {
 public:
  Warnings(std::vector<std::u16string>& out, std::size_t limit) : out_(out), limit_(limit) {}
  template <typename Make>
  void add(Make make) {
    if (out_.size() < limit_) out_.push_back(make());
  }

 private:
  std::vector<std::u16string>& out_;
  std::size_t limit_;
};

constexpr std::uint32_t kMemoryBase = 0x80000000u;
constexpr std::uint32_t kMemoryEnd = 0x82000000u;  // one past the last ADDR the list can name
constexpr std::uint32_t kMaxFillCount = 4096;

bool all_hex(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), is_hex_digit);
}

// One hex word as the C library's unsigned conversion reads it (leading
// white space and a "0x" prefix allowed), except that a sign is refused:
// "-1" would otherwise become 0xFFFFFFFF on one platform and fail on another.
bool parse_hex_word(std::u16string_view piece, std::uint32_t* out) {
  std::size_t i = 0;
  const std::size_t n = piece.size();
  while (i < n && (piece[i] == u' ' || (piece[i] >= u'\t' && piece[i] <= u'\r'))) ++i;
  if (i + 2 < n && piece[i] == u'0' && (piece[i + 1] == u'x' || piece[i + 1] == u'X') &&
      is_hex_digit(piece[i + 2]))
    i += 2;
  if (i == n) return false;
  std::uint64_t value = 0;
  for (; i < n; ++i) {
    if (!is_hex_digit(piece[i])) return false;
    value = value * 16 + static_cast<unsigned>(hex_digit_value(piece[i]));
    if (value > 0xFFFFFFFFull) return false;
  }
  *out = static_cast<std::uint32_t>(value);
  return true;
}

// The next word of `line` from `at` on: a run of characters other than the
// blank U+0020 (tabs belong to a word); empty when none is left.
std::u16string_view next_word(std::u16string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == u' ') ++at;
  const std::size_t begin = at;
  while (at < line.size() && line[at] != u' ') ++at;
  return line.substr(begin, at - begin);
}

// How the translator takes one line (without its line end): passed over
// (blank, a comment, a note of words), a pair of words, or an address with no
// readable value.
enum class LineRead { Passed, Pair, Unreadable };

LineRead read_line(std::u16string_view piece, Pair* pair) {
  const std::u16string_view line = trim_view(piece);
  if (line.empty()) return LineRead::Passed;
  const char16_t first = line[0];
  if (first == u'"' || first == u'#' || first == u'$' || first == u'*') return LineRead::Passed;
  std::size_t at = 0;
  const std::u16string_view w0 = next_word(line, at);
  const std::u16string_view w1 = next_word(line, at);
  if (w1.empty()) return all_hex(line) ? LineRead::Unreadable : LineRead::Passed;
  if (!parse_hex_word(w0, &pair->w0)) return LineRead::Passed;
  return parse_hex_word(w1, &pair->w1) ? LineRead::Pair : LineRead::Unreadable;
}

// Lines are taken as views of the text: a long code is read without a copy
// of each line and word, which is most of the time a list's reader spends.
// A line ends at LF, CR LF or a lone CR; the empty piece between CR and LF is
// skipped like any empty line.
// A line that names an address but no readable value sets `unreadable`: half
// a patch must not reach the game, so the caller then refuses the whole code.
void read_pairs(const std::u16string& text, const std::u16string& name, Warnings& warnings, bool& unreadable,
                std::vector<Pair>& pairs) {
  pairs.clear();
  std::size_t line_number = 0;
  const std::u16string_view all(text);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = start;
    while (end < all.size() && all[end] != u'\n' && all[end] != u'\r') ++end;
    const std::u16string_view piece = all.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;  // numbered as the non-empty lines
    ++line_number;
    Pair pair{};
    switch (read_line(piece, &pair)) {
      case LineRead::Passed:
        break;
      case LineRead::Pair:
        pairs.push_back(pair);
        break;
      case LineRead::Unreadable:
        warnings.add([&] {
          return format(u"%ls: line %zu has an address with no value: %ls", name, line_number, trim_view(piece));
        });
        unreadable = true;
        break;
    }
  }
}

void append_hex(std::string& out, std::uint32_t word) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(word >> shift) & 0xF]);
}

// One argument of an operation line: a number or a text.
struct OpArg {
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  OpArg(T value) : number(static_cast<std::uint64_t>(value)) {}
  OpArg(const char* value) : text(value) {}
  OpArg(std::string_view value) : text(value) {}
  std::uint64_t number = 0;
  std::string_view text;
};

// Appends one operation line and its "\n", cut at 511 characters. `fmt` is
// the runtime's form of the line with printf's conversions as the forms use
// them ("%s", "%u", "%zu", "%08X" and the like), read without the C
// library's formatter, which costs more than the rest of a small code's
// translation.
void append_op(std::string& out, const char* fmt, std::initializer_list<OpArg> args) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::size_t start = out.size();
  const OpArg* arg = args.begin();
  for (const char* f = fmt; *f; ++f) {
    if (*f != '%') {
      out.push_back(*f);
      continue;
    }
    ++f;
    const bool zero = *f == '0';
    if (zero) ++f;
    std::size_t width = 0;
    for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + static_cast<std::size_t>(*f - '0');
    if (*f == 'z') ++f;
    const OpArg& value = *arg++;
    if (*f == 's') {
      out += value.text;
      continue;
    }
    char digits[24];
    std::size_t n = 0;
    std::uint64_t v = value.number;
    if (*f == 'X') {
      do digits[n++] = kDigits[v & 0xF]; while ((v >>= 4) != 0);
    } else {
      do digits[n++] = kDigits[v % 10]; while ((v /= 10) != 0);
    }
    if (width > n) out.append(width - n, zero ? '0' : ' ');
    while (n > 0) out.push_back(digits[--n]);
  }
  if (out.size() - start > 511) out.resize(start + 511);
  out.push_back('\n');
}

// Walks the pairs once. With `write`, the operation lines and baked writes
// go to the program; without, they are only counted (assessing a listed code
// needs no more).
class Translator {
 public:
  Translator(const std::u16string& name, GeckoProgram& out, Warnings& warnings, bool write = true)
      : name_(name), out_(out), warnings_(warnings), write_(write) {}

  std::uint64_t op_count() const { return op_count_; }
  bool baked_any() const { return baked_any_; }

  // `refused` says a line of the code could not be read.
  void run(const std::vector<Pair>& pairs, bool refused) {
    refused_ = refused;
    for (std::size_t i = 0; i < pairs.size(); ++i) i = translate_one(pairs, i);
    // A code runs whole or not at all: a refused condition, hook or line must
    // not leave the rest running on its own.
    if (refused_) {
      out_.ops.clear();
      out_.baked.clear();
      op_count_ = 0;
      baked_any_ = false;
    }
  }

 private:
  // Returns the index of the last pair this case consumed.
  std::size_t translate_one(const std::vector<Pair>& pairs, std::size_t i) {
    const std::uint32_t w0 = pairs[i].w0;
    const std::uint32_t w1 = pairs[i].w1;
    const std::uint8_t ct = static_cast<std::uint8_t>(w0 >> 24);
    const char* flag = (ct & 0x10) ? "p" : "-";
    const std::uint32_t address = kMemoryBase | (w0 & 0x01FFFFFF);
    const std::size_t left = pairs.size() - i - 1;

    switch (gecko_codetype_kind(ct)) {
      case GeckoKind::Write8:
        if (fill_fits(1, address, w1))
          op("write8 %08X %02X %u %s", address, w1 & 0xFF, (w1 >> 16) + 1, flag);
        return i;
      case GeckoKind::Write16:
        if (aligned(2, address) && fill_fits(2, address, w1))
          op("write16 %08X %04X %u %s", address, w1 & 0xFFFF, (w1 >> 16) + 1, flag);
        return i;
      case GeckoKind::Write32:
        if (!aligned(4, address)) return i;
        op("write32 %08X %08X 1 %s", address, w1, flag);
        // Only a write that nothing before it can move, skip or stop runs
        // the same when built into the game.
        if (!(ct & 0x10) && depth_ == 0 && !moved_) bake(address, w1);
        return i;
      case GeckoKind::StringWrite:
        return string_write(pairs, i, address, flag);
      case GeckoKind::Condition32:
        // Gecko reads the word at the address as written (bit 0 aside); the
        // list can only name a multiple of 4, which would test other bytes.
        if (w0 & 2) {
          refuse([&] {
            return format(u"%ls: a 32-bit condition at 0x%08X is not aligned; the code is skipped",
                          name_, address & ~1u);
          });
          return i;
        }
        condition(ct, w0, w1, flag);
        return i;
      case GeckoKind::Condition16:
        condition(ct, w0, w1, flag);
        return i;
      case GeckoKind::BaseOrPointer:
        if (uses_register(ct, w0)) return i;
        base_or_pointer(ct, w0, w1);
        return i;
      case GeckoKind::NextCodeAddress:
        if (!uses_register(ct, w0))
          refuse([&] {
            return format(u"%ls: %ls (0x%08X) is not supported; the code is skipped", name_,
                          gecko_codetype_name(ct), w0);
          });
        return i;
      case GeckoKind::Repeat:
        op("repeat %u %u", w1 & 0xF, w0 & 0xFFFF);
        return i;
      case GeckoKind::EndRepeat:
        op("endrepeat %u", w1 & 0xF);
        return i;
      case GeckoKind::Assembly:
        refuse([&] {
          return format(u"%ls: %ls (0x%08X) needs a PowerPC core to run, which a recompiled game "
                        u"does not have at run time; the code is skipped",
                        name_, gecko_codetype_name(ct), w0);
        });
        return i + std::min<std::size_t>(w1, left);
      case GeckoKind::Terminator:
        op("end");
        depth_ = 0;
        set_addresses(w1);
        return i;
      case GeckoKind::EndifElse:
        // Gecko closes the counted conditions first, then applies the else.
        for (std::uint32_t k = w0 & 0x1F; k > 0; --k) endif();
        if (w0 & 0x00100000) {
          op("else");
          moved_ = true;
        }
        set_addresses(w1);
        return i;
      case GeckoKind::Stop:
        op("stop");
        moved_ = true;
        return i;
      case GeckoKind::Unsupported:
        break;
    }
    refuse([&] {
      return format(u"%ls: codetype 0x%02X (%ls) at 0x%08X is not supported; the code is skipped",
                    name_, unsigned{ct}, gecko_codetype_name(ct), w0);
    });
    return i + std::min<std::size_t>(data_lines_after(ct, w0, w1), left);
  }

  // Codetypes whose Gecko form carries data lines: passing over them keeps
  // those lines from being read as codes of their own.
  static std::size_t data_lines_after(std::uint8_t ct, std::uint32_t w0, std::uint32_t w1) {
    if ((ct & 0xEE) == 0x08) return 1;                           // serial write
    if ((ct & 0xEE) == 0x06) return (std::uint64_t{w1} + 7) / 8;  // string write on 0x81 addresses
    if (ct == 0xF6) return w0 & 0xFF;                            // brainslug search
    if ((ct >= 0xC0 && ct <= 0xC5) || ct == 0xF3) return w1;     // assembly on 0x81 addresses
    if (ct >= 0xD2 && ct <= 0xD5) return w1;                     // assembly at the pointer address
    return 0;
  }

  bool aligned(unsigned bytes, std::uint32_t address) {
    if ((address & (bytes - 1)) == 0) return true;
    refuse([&] {
      return format(u"%ls: a %u-byte write at 0x%08X is not aligned; the code is skipped", name_,
                    bytes, address);
    });
    return false;
  }

  // The fill count field is 16 bits in Gecko; the list carries at most 4096.
  bool fill_fits(unsigned bytes, std::uint32_t address, std::uint32_t w1) {
    const std::uint32_t count = (w1 >> 16) + 1;
    if (count <= kMaxFillCount) return true;
    refuse([&] {
      return format(u"%ls: a %u-byte write at 0x%08X is repeated %u times, more than the %u this "
                    u"game can run; the code is skipped",
                    name_, bytes, address, count, kMaxFillCount);
    });
    return false;
  }

  std::size_t string_write(const std::vector<Pair>& pairs, std::size_t i, std::uint32_t address,
                           const char* flag) {
    const std::uint32_t declared = pairs[i].w1;
    const std::uint64_t wanted_pairs = (std::uint64_t{declared} + 7) / 8;
    const std::size_t left = pairs.size() - i - 1;
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(wanted_pairs, left));
    if (taken < wanted_pairs)
      warnings_.add([&] {
        return format(u"%ls: a string write at 0x%08X says %u bytes but the code ends before them", name_,
                      address, declared);
      });

    const std::size_t bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{taken} * 8, declared));
    std::string hex;
    if (write_) {
      hex.reserve(taken * 16);
      for (std::size_t k = 1; k <= taken; ++k) {
        append_hex(hex, pairs[i + k].w0);
        append_hex(hex, pairs[i + k].w1);
      }
      hex.resize(bytes * 2);
    }
    if (bytes == 0) {
      op("string %08X %zu %s ", address, bytes, flag);
      return i + taken;
    }
    // Long writes go out as several operations at consecutive addresses, so
    // that no line passes 511 characters; all of them must stay nameable.
    if (std::uint64_t{address} + (bytes - 1) / kMaxStringOpBytes * kMaxStringOpBytes >= kMemoryEnd) {
      refuse([&] {
        return format(u"%ls: a string write at 0x%08X of %zu bytes runs past the end of the "
                      u"game's memory; the code is skipped",
                      name_, address, bytes);
      });
      return i + taken;
    }
    for (std::size_t offset = 0; offset < bytes; offset += kMaxStringOpBytes) {
      const std::size_t chunk = std::min(kMaxStringOpBytes, bytes - offset);
      op("string %08X %zu %s %s", static_cast<unsigned>(address + offset), chunk, flag,
         write_ ? std::string_view(hex).substr(offset * 2, chunk * 2) : std::string_view());
    }
    return i + taken;
  }

  void condition(std::uint8_t ct, std::uint32_t w0, std::uint32_t w1, const char* flag) {
    static const char* const kCompare[] = {"eq", "ne", "gt", "lt"};
    const char* compare = kCompare[(ct & 6) >> 1];
    // An odd address field asks Gecko to close one condition before opening this one.
    if (w0 & 1) endif();
    if (gecko_codetype_kind(ct) == GeckoKind::Condition32)
      op("if %s 32 %08X %08X - %s", compare, kMemoryBase | (w0 & 0x01FFFFFC), w1, flag);
    else
      op("if %s 16 %08X %04X %04X %s", compare, kMemoryBase | (w0 & 0x01FFFFFE),
                  w1 & 0xFFFF, w1 >> 16, flag);
    ++depth_;
  }

  // Gecko registers (the low nibble, or bit 12 adding one) do not exist here.
  bool uses_register(std::uint8_t ct, std::uint32_t w0) {
    if ((w0 & 0xF) == 0 && (w0 & 0x1000) == 0) return false;
    refuse([&] {
      return format(u"%ls: %ls (0x%08X) uses a gecko register, which is not supported; the code "
                    u"is skipped",
                    name_, gecko_codetype_name(ct), w0);
    });
    return true;
  }

  void base_or_pointer(std::uint8_t ct, std::uint32_t w0, std::uint32_t w1) {
    static const char* const kAction[] = {"load", "set", "store"};
    const char* reg = ct < 0x48 ? "base" : "ptr";
    const char* action = kAction[(ct & 6) >> 1];
    const bool add = w0 & 0x00100000;
    const bool offset = w0 & 0x00010000;
    const char* mode = add ? (offset ? "addoff" : "add") : (offset ? "setoff" : "set");
    op("%s%s %s %08X", reg, action, mode, w1);
    moved_ = true;
  }

  // The second word of E0 and E2: a non-zero upper half sets the base
  // address to that half followed by 0000, a non-zero lower half the
  // pointer address (80008000 restores both defaults).
  void set_addresses(std::uint32_t w1) {
    if (w1 & 0xFFFF0000u) {
      op("baseset set %08X", w1 & 0xFFFF0000u);
      moved_ = true;
    }
    if (w1 & 0xFFFFu) {
      op("ptrset set %08X", (w1 & 0xFFFFu) << 16);
      moved_ = true;
    }
  }

  void endif() {
    op("endif");
    if (depth_ > 0) --depth_;
  }

  template <typename... Args>
  void op(const char* fmt, const Args&... args) {
    ++op_count_;
    if (write_) append_op(out_.ops, fmt, {OpArg(args)...});
  }

  void bake(std::uint32_t address, std::uint32_t value) {
    baked_any_ = true;
    if (write_) out_.baked.push_back({address, value});
  }

  template <typename Make>
  void refuse(Make warning) {
    warnings_.add(warning);
    refused_ = true;
  }

  const std::u16string& name_;
  GeckoProgram& out_;
  Warnings& warnings_;
  std::size_t depth_ = 0;
  bool moved_ = false;    // a base or pointer change, else or stop came before
  bool refused_ = false;
  bool write_;
  std::uint64_t op_count_ = 0;
  bool baked_any_ = false;
};

}  // namespace

GeckoProgram translate_gecko(const std::u16string& text, const std::u16string& name, std::size_t max_warnings) {
  GeckoProgram program;
  Warnings warnings(program.warnings, max_warnings);
  bool unreadable = false;
  std::vector<Pair> pairs;
  read_pairs(text, name, warnings, unreadable, pairs);
  Translator(name, program, warnings).run(pairs, unreadable);
  return program;
}

GeckoAssessment assess_gecko(const std::u16string& text, const std::u16string& name,
                             std::vector<std::u16string>* all_warnings) {
  // Without a caller for them, only the first warning is kept, so only the
  // first is made.
  std::vector<std::u16string> own;
  std::vector<std::u16string>& first = all_warnings ? *all_warnings : own;
  const std::size_t before = first.size();
  GeckoProgram unused;
  Warnings warnings(first, all_warnings ? static_cast<std::size_t>(-1) : 1);
  bool unreadable = false;
  // One buffer for every code a thread assesses: a list is assessed code by
  // code, most of them a line or two. A long code's room is given back.
  thread_local std::vector<Pair> pairs;
  read_pairs(text, name, warnings, unreadable, pairs);
  Translator translator(name, unused, warnings, false);
  translator.run(pairs, unreadable);
  if (pairs.capacity() > 4096) std::vector<Pair>().swap(pairs);
  GeckoAssessment out;
  out.op_count = translator.op_count();
  out.runnable = out.op_count > 0 || translator.baked_any();
  if (first.size() > before) out.problem = all_warnings ? first[before] : std::move(first[before]);
  return out;
}

GeckoProgram translate_gecko(const std::u16string& text, const std::u16string& name) {
  return translate_gecko(text, name, static_cast<std::size_t>(-1));
}

bool gecko_reads_line(std::u16string_view line) {
  Pair pair{};
  return read_line(line, &pair) != LineRead::Passed;
}

}  // namespace kvl
