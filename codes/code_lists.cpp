// Reading and writing code list files, and assessing a listed code.
#include "codes/code_lists.h"

#include "codes/code_text.h"
#include "codes/name_table.h"
#include "codes/translate.h"
#include "codes/unique_names.h"
#include "core/platform.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <system_error>

namespace kvl {

namespace {

constexpr std::size_t kSeparatorLength = 72;
constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

bool only_dollars(std::u16string_view s) {
  for (const char16_t c : s)
    if (c != u'$') return false;
  return true;
}

bool starts_comment(std::u16string_view trimmed) {
  return !trimmed.empty() && (trimmed[0] == u'#' || trimmed[0] == u'*');
}

}  // namespace

bool is_code_line(std::u16string_view line) {
  const std::u16string_view t = trim_view(line);
  return !t.empty() && t[0] != u'"' && t[0] != u'#' && t[0] != u'*';
}

// An entry is worth keeping when it holds a line that is not blank, a
// comment or a quoted remark.
bool code_list_keeps(const std::u16string& text) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    if (is_code_line(std::u16string_view(text).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

class CodeListParser {
 public:
  // With `distinct` false, every entry keeps the name its text gives it
  // (cleaned), and an unnamed one the default name as it stands.
  CodeListParser(const std::u16string& default_name, std::vector<CodeLines>* where, bool distinct = true)
      : default_name_(default_name.empty() ? std::u16string(u"Code") : default_name),
        where_(where),
        distinct_(distinct) {}

  // `line` is never empty; `index` counts every line of the text.
  void line(std::u16string_view line, std::size_t index) {
    if (line[0] == u'$') {
      const std::u16string_view header = trim_view(line);
      flush();
      if (!only_dollars(header)) open(header.substr(1));
    } else if (in_entry_) {
      append(line, index);
    } else {
      const std::u16string_view trimmed = trim_view(line);
      if (trimmed.empty() || starts_comment(trimmed)) return;
      open(std::u16string_view());
      append(line, index);
    }
  }

  void flush() {
    if (!in_entry_) return;
    in_entry_ = false;
    while (!text_.empty() && (text_.back() == u'\n' || text_.back() == u'\r')) text_.pop_back();
    if (first_code_ != kNoLine) {
      NamedCode& entry = result_.emplace_back();
      const std::u16string_view base = clean_name();
      entry.took_default = base.empty();
      const std::u16string_view name = entry.took_default ? std::u16string_view(default_name_) : base;
      if (distinct_)
        claim(name, &entry.name);
      else
        entry.name.assign(name);
      entry.text = std::move(text_);
      if (where_) where_->push_back({first_code_, last_code_, begin_, end_});
    }
    name_.clear();
    text_.clear();
  }

  // Room for the names of a text of `lines` lines: every code has a header
  // or a code line and most a separator, so half as many names at most in a
  // list the launcher wrote; the table then never grows while it is filled.
  void expect_lines(std::size_t lines) {
    if (distinct_) taken_.reserve(lines / 2 + 1);
  }

  std::vector<NamedCode> take() {
    std::vector<NamedCode> out;
    out.reserve(result_.size());
    for (NamedCode& entry : result_) out.push_back(std::move(entry));
    return out;
  }

 private:
  // clean_code_name of the entry's name, made in the name's own buffer.
  std::u16string_view clean_name() {
    for (char16_t& c : name_)
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u' ';
    return trim_view(name_);
  }

  // Gives *name the first free candidate for `base` (the rule of
  // UniqueNames) and marks it taken. The table holds views of the names kept,
  // which a deque never moves.
  void claim(std::u16string_view base, std::u16string* name) {
    name->assign(base);
    if (taken_.try_emplace(*name, true).second) return;
    std::size_t& n = next_suffix_.try_emplace(std::u16string(base), 2).first->second;
    for (;; ++n) {
      numbered(base, n, name);
      if (taken_.try_emplace(*name, true).second) break;
    }
    ++n;
  }

  static void numbered(std::u16string_view base, std::size_t n, std::u16string* out) {
    out->assign(base);
    *out += u" (";
    for (char c : std::to_string(n)) out->push_back(static_cast<char16_t>(c));
    *out += u')';
  }

  void open(std::u16string_view name) {
    in_entry_ = true;
    name_.assign(name);
    // Most codes are a line or two: one allocation holds them.
    text_.reserve(40);
    first_code_ = last_code_ = begin_ = end_ = kNoLine;
  }

  void append(std::u16string_view line, std::size_t index) {
    text_ += line;
    text_ += u'\n';
    if (begin_ == kNoLine) begin_ = index;
    end_ = index;
    if (is_code_line(line)) {
      if (first_code_ == kNoLine) first_code_ = index;
      last_code_ = index;
    }
  }

  std::u16string default_name_;
  std::vector<CodeLines>* where_;
  bool distinct_;
  std::u16string name_;
  std::u16string text_;
  bool in_entry_ = false;
  std::size_t first_code_ = kNoLine;
  std::size_t last_code_ = kNoLine;
  std::size_t begin_ = kNoLine;
  std::size_t end_ = kNoLine;
  NameTable<bool> taken_;
  std::unordered_map<std::u16string, std::size_t> next_suffix_;
  std::deque<NamedCode> result_;
};

std::vector<NamedCode> parse_code_lines(const std::vector<std::u16string_view>& lines,
                                        const std::u16string& default_name, std::vector<CodeLines>* where) {
  CodeListParser parser(default_name, where);
  parser.expect_lines(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty()) parser.line(lines[i], i);
  parser.flush();
  return parser.take();
}

namespace {

void read_text(std::u16string_view text, CodeListParser& parser) {
  parser.expect_lines(static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')));
  // Editors on some systems open a file with a byte order mark; it is no part
  // of the first line.
  if (!text.empty() && text[0] == u'\uFEFF') text.remove_prefix(1);
  const char16_t* const p = text.data();
  const std::size_t n = text.size();
  std::size_t index = 0;
  for (std::size_t start = 0; start < n; ++index) {
    // A line ends at LF, CR LF or a lone CR. Most units are above CR, so one
    // compare rules them out.
    std::size_t end = start;
    while (end < n && (p[end] > u'\r' || (p[end] != u'\n' && p[end] != u'\r'))) ++end;
    if (end > start) parser.line(text.substr(start, end - start), index);
    start = end + (end + 1 < n && p[end] == u'\r' && p[end + 1] == u'\n' ? 2 : 1);
  }
  parser.flush();
}

}  // namespace

std::vector<NamedCode> parse_code_list(std::u16string_view text, const std::u16string& default_name) {
  CodeListParser parser(default_name, nullptr);
  read_text(text, parser);
  return parser.take();
}

std::vector<NamedCode> parse_code_list_as_given(std::u16string_view text, const std::u16string& default_name) {
  CodeListParser parser(default_name, nullptr, false);
  read_text(text, parser);
  return parser.take();
}

namespace {

// The offset of the first `c` in bytes from `from` on, or the size.
std::size_t next_byte(std::string_view bytes, std::size_t from, char c) {
  const void* at = from < bytes.size() ? std::memchr(bytes.data() + from, c, bytes.size() - from) : nullptr;
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data()) : bytes.size();
}

}  // namespace

std::vector<NamedCode> parse_code_list_bytes(std::string_view bytes, const std::u16string& default_name) {
  // Cut into lines first, then each line decoded on its own into one buffer:
  // no byte of a line end belongs to a multi-byte sequence, so the lines are
  // those of the bytes decoded whole, and the whole text is never copied.
  CodeListParser parser(default_name, nullptr);
  parser.expect_lines(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  std::u16string line;
  const std::size_t n = bytes.size();
  // The next LF and CR at or after the line's start, each searched for again
  // only once the lines have passed it: linear whichever line end the file uses.
  std::size_t lf = next_byte(bytes, 0, '\n');
  std::size_t cr = next_byte(bytes, 0, '\r');
  std::size_t index = 0;
  for (std::size_t start = 0; start < n; ++index) {
    if (lf < start) lf = next_byte(bytes, start, '\n');
    if (cr < start) cr = next_byte(bytes, start, '\r');
    const std::size_t end = std::min(lf, cr);
    if (end > start) {
      if (line.size() < end - start) line.resize(end - start);
      std::u16string_view text(line.data(), decode_utf8(bytes.substr(start, end - start), line.data()));
      // Editors on some systems open a file with a byte order mark; it is no
      // part of the first line.
      if (index == 0 && !text.empty() && text[0] == u'\uFEFF') text.remove_prefix(1);
      if (!text.empty()) parser.line(text, index);
    }
    start = end + (end + 1 < n && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
  }
  parser.flush();
  return parser.take();
}

std::u16string gecko_list_text(const std::vector<GeckoCode>& codes) {
  std::u16string text;
  for (const GeckoCode& code : codes) append_gecko_list_entry(text, code);
  return text;
}

void append_gecko_list_entry(std::u16string& text, const GeckoCode& code) {
  // A name or text line holding a line end of its own would read back as
  // other lines than were written. Built in place: a paste of tens of
  // thousands of codes is written in one go.
  text += u'$';
  append_clean_code_name(text, code.name);
  text += u'\n';
  // Each line ends in LF whatever its end was (CR LF, CR). A text line
  // starting with "$" would read back as a header and split the code; a
  // blank before it keeps it a text line, which the translator skips just
  // the same.
  const std::u16string_view lines = code.text;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t stop = start;
    while (stop < lines.size() && lines[stop] != u'\n' && lines[stop] != u'\r') ++stop;
    if (lines[start] == u'$') text += u' ';
    text.append(lines.substr(start, stop - start));
    text += u'\n';
    if (stop < lines.size() && lines[stop] == u'\r' && stop + 1 < lines.size() && lines[stop + 1] == u'\n') ++stop;
    start = stop + 1;
  }
  if (text.back() != u'\n') text += u'\n';
  text.append(kSeparatorLength, u'$');
  text += u'\n';
}

bool save_gecko_list(const std::filesystem::path& path, const std::vector<GeckoCode>& codes) {
  std::error_code ec;
  if (codes.empty()) {
    std::filesystem::remove(path, ec);
    return !ec;
  }
  const std::u16string text = gecko_list_text(codes);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // Rewritten through a temporary file so that a crash never leaves half a list.
  return write_file_atomic(path, wide_to_utf8(text));
}

std::u16string unique_code_name(const std::vector<GeckoCode>& codes, const std::u16string& name) {
  UniqueNames names;
  for (const GeckoCode& code : codes) names.add(code.name);
  return names.claim(name);
}

void GeckoCode::assess() {
  GeckoAssessment assessment = assess_gecko(text, name);
  op_count = assessment.op_count;
  runnable = assessment.runnable;
  problem = std::move(assessment.problem);
}

std::filesystem::path geckos_dir(const std::filesystem::path& root) { return root / "geckos"; }

std::filesystem::path gecko_list_path(const std::filesystem::path& root,
                                      const std::u16string& disc_id) {
  return geckos_dir(root) / to_path(disc_id + u".txt");
}

std::filesystem::path gecko_online_path(const std::filesystem::path& root,
                                        const std::u16string& disc_id) {
  return geckos_dir(root) / "online" / to_path(disc_id + u".txt");
}

}  // namespace kvl
