#include "codes/code_list_edit.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "codes/code_text.h"
#include "codes/name_table.h"
#include "codes/translate.h"
#include "core/text.h"

namespace kvl {

// The file cut at every line end as the list reader cuts it (LF, CR LF, a
// lone CR), each line read as UTF-8 on its own: a line end is never part of
// a multi-byte sequence, so the lines read as the reader reads them whole.
struct ReadLines {
  // One line of the file: its text is [begin, end), the next line starts at next.
  struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
  };
  std::vector<Line> lines;
  std::u16string text;  // every line's text, one after the other
  std::vector<std::u16string_view> views;

  explicit ReadLines(std::string_view bytes) {
    // A byte order mark stays in the file but is no part of its first line.
    const std::size_t first = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // No line gives more units than it has bytes: one buffer holds them all.
    text.resize(bytes.size());
    std::vector<std::size_t> ends;
    std::size_t used = 0;
    // The next LF and CR at or after a line's start, each searched for again
    // only once the lines have passed it (find_first_of would test every
    // byte against both).
    auto next_of = [&bytes](std::size_t from, char c) { return std::min(bytes.find(c, from), bytes.size()); };
    std::size_t lf = next_of(first, '\n');
    std::size_t cr = next_of(first, '\r');
    for (std::size_t start = first; start < bytes.size();) {
      if (lf < start) lf = next_of(start, '\n');
      if (cr < start) cr = next_of(start, '\r');
      const std::size_t end = std::min(lf, cr);
      std::size_t next = end;
      if (next < bytes.size())
        next += bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n' ? 2 : 1;
      lines.push_back({start, end, next});
      used += decode_utf8(bytes.substr(start, end - start), text.data() + used);
      ends.push_back(used);
      start = next;
    }
    views.reserve(ends.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
      views.emplace_back(text.data() + begin, end - begin);
      begin = end;
    }
  }
  ReadLines(const ReadLines&) = delete;
  ReadLines& operator=(const ReadLines&) = delete;
};

namespace {

// The file's own line end (its first one), so that added lines match it.
std::string_view line_end_of(std::string_view bytes, const std::vector<ReadLines::Line>& lines) {
  for (const ReadLines::Line& line : lines)
    if (line.next > line.end) return bytes.substr(line.end, line.next - line.end);
  return "\n";
}

// Lines as the list writer stores them, joined by `eol` with none after the
// last: a line starting with "$" gets a blank before it so that it does not
// read as a header (the translator skips the blank).
std::string stored_lines(const std::vector<std::u16string_view>& lines, std::string_view eol) {
  std::string out;
  for (const std::u16string_view line : lines) {
    if (!out.empty()) out += eol;
    if (line[0] == u'$') out += ' ';
    out += wide_to_utf8(line);
  }
  return out;
}

// The lines of a listed code that the game reads as the code, the lines a
// paste replaces: from the first to the last of them. Every other line of the
// entry (a note, a code switched off with "#", a blank line, text that is not
// UTF-8) is the player's and stays.
struct CodeRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool any = false;  // false: the entry has no such line; the code goes before `first`
};

CodeRange code_range(const ReadLines& read, const CodeLines& entry) {
  CodeRange range{entry.first, entry.first, false};
  for (std::size_t i = entry.first; i <= entry.last; ++i) {
    if (!gecko_reads_line(read.views[i])) continue;
    if (!range.any) range.first = i;
    range.last = i;
    range.any = true;
  }
  return range;
}

// What takes the place of a listed code's lines from the first the game reads
// to the last: the pasted code's lines from its first code line to its last,
// with the notes around them that the entry does not hold yet, then the
// entry's own lines in that stretch that the game does not read, as they
// were, less those the pasted lines already bring. Pasting the same code
// again thus changes nothing. Appended to `out_bytes`, which holds the file up
// to the first line it stands for; returns where the file goes on after it.
std::size_t replace_code_lines(std::string& out_bytes, const std::u16string& text, std::string_view file,
                               const ReadLines& read, const CodeLines& entry, const CodeRange& old,
                               std::string_view eol) {
  const std::u16string unified = unify_line_ends(text);
  std::vector<std::u16string_view> lines;
  for (std::size_t start = 0; start < unified.size();) {
    std::size_t end = unified.find(u'\n', start);
    if (end == std::u16string::npos) end = unified.size();
    if (end > start) lines.push_back(std::u16string_view(unified).substr(start, end - start));
    start = end + 1;
  }
  std::size_t first = 0;
  while (first < lines.size() && !gecko_reads_line(lines[first])) ++first;
  std::size_t last = lines.size();
  while (last > first && !gecko_reads_line(lines[last - 1])) --last;

  auto reads = [&](std::size_t i) {
    return old.any && i >= old.first && i <= old.last && gecko_reads_line(read.views[i]);
  };
  // The entry's own notes, gathered only for a paste that brings notes.
  std::unordered_set<std::u16string_view> held;
  if (first > 0 || last < lines.size()) {
    for (std::size_t i = entry.begin; i <= entry.end; ++i)
      if (!reads(i)) held.insert(trim_view(read.views[i]));
  }
  std::vector<std::u16string_view> out;
  auto note = [&](std::u16string_view line) {
    const std::u16string_view t = trim_view(line);
    if (!t.empty() && held.insert(t).second) out.push_back(line);
  };
  for (std::size_t i = 0; i < first; ++i) note(lines[i]);
  out.insert(out.end(), lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(last));
  for (std::size_t i = last; i < lines.size(); ++i) note(lines[i]);
  out_bytes += stored_lines(out, eol);
  if (!old.any) {
    out_bytes += eol;
    return read.lines[old.first].begin;
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = old.first + 1; i < old.last; ++i)
    if (!reads(i)) kept.push_back(i);
  if (kept.empty()) return read.lines[old.last].end;

  // The pasted notes among the code lines, by their bytes, each standing for
  // one kept line of the same bytes.
  std::unordered_map<std::string, std::size_t> brought;
  for (std::size_t j = first; j < last; ++j)
    if (!gecko_reads_line(lines[j])) ++brought[std::string(trim_bytes(wide_to_utf8(lines[j])))];
  // Each kept line goes with its own line end. A lone CR before a piece
  // that starts with LF would make the two one line end: it becomes CR LF.
  auto append = [&out_bytes](std::string_view piece) {
    if (!piece.empty() && piece.front() == '\n' && out_bytes.ends_with('\r')) out_bytes += '\n';
    out_bytes += piece;
  };
  const ReadLines::Line& end = read.lines[old.last];
  append(end.next > end.end ? file.substr(end.end, end.next - end.end) : eol);
  for (const std::size_t i : kept) {
    const ReadLines::Line& line = read.lines[i];
    const auto found = brought.find(std::string(trim_bytes(file.substr(line.begin, line.end - line.begin))));
    if (found != brought.end() && found->second > 0) {
      --found->second;
      continue;
    }
    append(file.substr(line.begin, line.next - line.begin));
  }
  if (end.next < file.size() && file[end.next] == '\n' && out_bytes.ends_with('\r')) out_bytes += '\n';
  return end.next;
}

}  // namespace

CodeListFile::CodeListFile(std::string_view file)
    : file_(file), read_(std::make_unique<const ReadLines>(file)) {
  entries_ = parse_code_lines(read_->views, u"Code", &where_);
}

CodeListFile::~CodeListFile() = default;

std::vector<std::u16string> code_list_names(std::string_view file) {
  const CodeListFile list(file);
  std::vector<std::u16string> names;
  for (const NamedCode& entry : list.entries()) names.push_back(entry.name);
  return names;
}

CodeListEdit add_codes_to_list(std::string_view file, const std::vector<GeckoCode>& codes) {
  return CodeListFile(file).add_codes(codes);
}

CodeListEdit CodeListFile::add_codes(const std::vector<GeckoCode>& codes) const {
  const std::string_view file = file_;
  const ReadLines& read = *read_;
  const std::vector<CodeLines>& where = where_;
  const std::vector<NamedCode>& entries = entries_;
  // The list's names are distinct; a replaced one is marked done.
  NameTable<std::size_t> entry_of;
  entry_of.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) entry_of.try_emplace(entries[i].name, i);
  std::vector<bool> done(entries.size(), false);
  const std::string_view eol = line_end_of(file, read.lines);

  CodeListEdit edit;
  // Code lines to replace, by the line index where they start.
  std::vector<std::pair<CodeLines, const GeckoCode*>> replace;
  std::vector<const GeckoCode*> append;
  for (const GeckoCode& code : codes) {
    const std::size_t* found = entry_of.find(code.name);
    if (!found || done[*found]) {
      append.push_back(&code);
    } else {
      replace.emplace_back(where[*found], &code);
      edit.replaced.push_back(code.name);
      done[*found] = true;
    }
  }
  std::sort(replace.begin(), replace.end(),
            [](const auto& a, const auto& b) { return a.first.first < b.first.first; });

  std::size_t copied = 0;
  for (const auto& [lines, code] : replace) {
    const CodeRange old = code_range(read, lines);
    edit.bytes.append(file.substr(copied, read.lines[old.first].begin - copied));
    copied = replace_code_lines(edit.bytes, code->text, file, read, lines, old, eol);
  }
  edit.bytes.append(file.substr(copied));

  if (!append.empty() && !edit.bytes.empty() && edit.bytes.back() != '\n' && edit.bytes.back() != '\r')
    edit.bytes += eol;
  if (!append.empty()) {
    // New codes in the list writer's own form, with the file's line end.
    std::u16string added;
    for (const GeckoCode* code : append) append_gecko_list_entry(added, *code);
    const std::string bytes = wide_to_utf8(added);
    if (eol == "\n") {
      edit.bytes += bytes;
    } else {
      for (const char c : bytes) {
        if (c == '\n') edit.bytes += eol;
        else edit.bytes += c;
      }
    }
  }
  return edit;
}

}  // namespace kvl
