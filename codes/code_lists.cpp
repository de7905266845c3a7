// Reading and writing code list files, and assessing a listed code.
#include "codes/code_lists.h"

#include "codes/code_text.h"
#include "codes/translate.h"
#include "codes/unique_names.h"
#include "core/platform.h"
#include "core/text.h"

#include <algorithm>
#include <system_error>

namespace kvl {

namespace {

constexpr std::size_t kSeparatorLength = 72;
constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

bool only_dollars(std::u16string_view s) {
  return s.find_first_not_of(u'$') == std::u16string_view::npos;
}

bool starts_comment(std::u16string_view trimmed) {
  return !trimmed.empty() && (trimmed[0] == u'#' || trimmed[0] == u'*');
}

// A line the reader counts as code: not blank, a comment or a quoted remark.
bool is_code_line(std::u16string_view line) {
  const std::u16string_view t = trim_view(line);
  return !t.empty() && t[0] != u'"' && t[0] != u'#' && t[0] != u'*';
}

}  // namespace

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
  CodeListParser(const std::u16string& default_name, std::vector<CodeLines>* where, const CodeListLimits& limits = {})
      : default_name_(default_name.empty() ? std::u16string(u"Code") : default_name), where_(where), limits_(limits) {}

  // The limits are reached: nothing more is read.
  bool full() const { return full_; }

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
    if (!in_entry_ || full_) return;
    in_entry_ = false;
    while (!text_.empty() && (text_.back() == u'\n' || text_.back() == u'\r')) text_.pop_back();
    if (first_code_ != kNoLine) {
      std::u16string base = clean_code_name(name_);
      const bool took_default = base.empty();
      if (took_default) base = default_name_;
      std::u16string name = names_.claim(base);
      if (result_.size() >= limits_.codes || over_text(name.size() + text_.size())) {
        full_ = true;
        return;
      }
      text_used_ += name.size() + text_.size();
      result_.push_back({std::move(name), std::move(text_), took_default});
      if (where_) where_->push_back({first_code_, last_code_});
    }
    name_.clear();
    text_.clear();
  }

  std::vector<NamedCode> take() { return std::move(result_); }

 private:
  void open(std::u16string_view name) {
    in_entry_ = true;
    name_.assign(name);
    first_code_ = last_code_ = kNoLine;
  }
  bool over_text(std::size_t more) const { return more > limits_.text || text_used_ > limits_.text - more; }

  void append(std::u16string_view line, std::size_t index) {
    // An entry that cannot fit is not read to its end.
    if (over_text(name_.size() + text_.size() + line.size())) {
      full_ = true;
      return;
    }
    text_ += line;
    text_ += u'\n';
    if (is_code_line(line)) {
      if (first_code_ == kNoLine) first_code_ = index;
      last_code_ = index;
    }
  }

  std::u16string default_name_;
  std::vector<CodeLines>* where_;
  CodeListLimits limits_;
  std::size_t text_used_ = 0;  // names and texts of the entries kept
  bool full_ = false;
  std::u16string name_;
  std::u16string text_;
  bool in_entry_ = false;
  std::size_t first_code_ = kNoLine;
  std::size_t last_code_ = kNoLine;
  UniqueNames names_;
  std::vector<NamedCode> result_;
};

std::vector<NamedCode> parse_code_lines(const std::vector<std::u16string_view>& lines,
                                        const std::u16string& default_name, std::vector<CodeLines>* where) {
  CodeListParser parser(default_name, where);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty()) parser.line(lines[i], i);
  parser.flush();
  return parser.take();
}

std::vector<NamedCode> parse_code_list(const std::u16string& text, const std::u16string& default_name,
                                       const CodeListLimits& limits, bool* cut) {
  CodeListParser parser(default_name, nullptr, limits);
  const std::u16string unified = unify_line_ends(text);
  const std::u16string_view all(unified);
  std::size_t index = 0;
  for (std::size_t start = 0; start < all.size() && !parser.full(); ++index) {
    std::size_t end = all.find(u'\n', start);
    if (end == std::u16string_view::npos) end = all.size();
    if (end > start) parser.line(all.substr(start, end - start), index);
    start = end + 1;
  }
  parser.flush();
  if (cut) *cut = parser.full();
  return parser.take();
}

std::vector<NamedCode> parse_code_list_bytes(std::string_view bytes, const std::u16string& default_name,
                                             const CodeListLimits& limits, bool* cut) {
  CodeListParser parser(default_name, nullptr, limits);
  std::u16string line;
  std::size_t index = 0;
  // The lines are cut where the wide text would be (LF, CR LF, a lone CR): no
  // byte of a line end belongs to a multi-byte sequence, so each line decodes
  // on its own as it would within the whole.
  for (std::size_t start = 0; start < bytes.size() && !parser.full(); ++index) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
    if (end > start) {
      line.clear();
      append_utf8_to_wide(line, bytes.substr(start, end - start));
      parser.line(line, index);
    }
    start = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
  }
  parser.flush();
  if (cut) *cut = parser.full();
  return parser.take();
}

std::vector<NamedCode> parse_code_list(const std::u16string& text,
                                       const std::u16string& default_name) {
  return parse_code_list(text, default_name, CodeListLimits{}, nullptr);
}

std::u16string gecko_list_text(const std::vector<GeckoCode>& codes) {
  std::u16string text;
  for (const GeckoCode& code : codes) {
    // A name or text line holding a line end of its own would read back as
    // other lines than were written.
    text += u'$';
    text += clean_code_name(code.name);
    text += u'\n';
    // A text line starting with "$" would read back as a header and split
    // the code; a blank before it keeps it a text line, which the translator
    // skips just the same.
    const std::u16string lines = unify_line_ends(code.text);
    for (std::size_t start = 0; start < lines.size();) {
      std::size_t end = lines.find(u'\n', start);
      end = end == std::u16string::npos ? lines.size() : end + 1;
      if (lines[start] == u'$') text += u' ';
      text.append(lines, start, end - start);
      start = end;
    }
    if (text.back() != u'\n') text += u'\n';
    text.append(kSeparatorLength, u'$');
    text += u'\n';
  }
  return text;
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
  // Only the first warning is kept, so only the first is made.
  GeckoProgram program = translate_gecko(text, name, 1);
  op_count = 0;
  std::size_t start = 0;
  const std::string& ops = program.ops;
  while (start < ops.size()) {
    std::size_t end = ops.find('\n', start);
    if (end == std::string::npos) end = ops.size();
    if (end > start && ops[start] != '#') ++op_count;
    start = end + 1;
  }
  runnable = op_count > 0 || !program.baked.empty();
  problem = program.warnings.empty() ? std::u16string() : program.warnings.front();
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
