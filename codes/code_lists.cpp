// Reading and writing code list files, and assessing a listed code.
#include "codes/code_lists.h"

#include "codes/code_text.h"
#include "codes/translate.h"
#include "codes/unique_names.h"
#include "core/platform.h"
#include "core/text.h"

#include <system_error>

namespace kvl {

namespace {

constexpr std::size_t kSeparatorLength = 72;

bool only_dollars(const std::u16string& s) {
  return s.find_first_not_of(u'$') == std::u16string::npos;
}

bool starts_comment(const std::u16string& trimmed) {
  return !trimmed.empty() && (trimmed[0] == u'#' || trimmed[0] == u'*');
}

}  // namespace

// An entry is worth keeping when it holds a line that is not blank, a
// comment or a quoted remark.
bool code_list_keeps(const std::u16string& text) {
  for (const std::u16string& piece : split(text, u'\n')) {
    std::u16string line = trim(piece);
    if (!line.empty() && line[0] != u'"' && line[0] != u'#' && line[0] != u'*') return true;
  }
  return false;
}

class CodeListParser {
 public:
  explicit CodeListParser(const std::u16string& default_name)
      : default_name_(default_name.empty() ? std::u16string(u"Code") : default_name) {}

  void line(const std::u16string& line) {
    if (line[0] == u'$') {
      std::u16string header = trim(line);
      flush();
      if (!only_dollars(header)) open(header.substr(1));
    } else if (in_entry_) {
      append(line);
    } else {
      std::u16string trimmed = trim(line);
      if (trimmed.empty() || starts_comment(trimmed)) return;
      open(std::u16string());
      append(line);
    }
  }

  void flush() {
    if (!in_entry_) return;
    in_entry_ = false;
    while (!text_.empty() && (text_.back() == u'\n' || text_.back() == u'\r')) text_.pop_back();
    if (code_list_keeps(text_)) {
      std::u16string base = clean_code_name(name_);
      if (base.empty()) base = default_name_;
      result_.push_back({names_.claim(base), std::move(text_)});
    }
    name_.clear();
    text_.clear();
  }

  std::vector<NamedCode> take() { return std::move(result_); }

 private:
  void open(std::u16string name) {
    in_entry_ = true;
    name_ = std::move(name);
  }
  void append(const std::u16string& line) {
    text_ += line;
    text_ += u'\n';
  }

  std::u16string default_name_;
  std::u16string name_;
  std::u16string text_;
  bool in_entry_ = false;
  UniqueNames names_;
  std::vector<NamedCode> result_;
};

std::vector<NamedCode> parse_code_list(const std::u16string& text,
                                       const std::u16string& default_name) {
  CodeListParser parser(default_name);
  for (const std::u16string& line : split(unify_line_ends(text), u'\n')) parser.line(line);
  parser.flush();
  return parser.take();
}

bool save_gecko_list(const std::filesystem::path& path, const std::vector<GeckoCode>& codes) {
  std::error_code ec;
  if (codes.empty()) {
    std::filesystem::remove(path, ec);
    return !ec;
  }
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
  GeckoProgram program = translate_gecko(text, name);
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
