// The code list file (a "$" header before each code's name, a line of "$"
// after its text), the two records the Gecko codes pass around, and where a
// disc's two lists live under the project folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// One entry of a code list as read.
struct NamedCode {
  std::u16string name;  // trimmed, never empty, unique within its list
  std::u16string text;  // the entry's lines joined by "\n", no final line feed
  bool took_default = false;  // the entry had no name of its own
};

// Where a kept entry stands among the lines it was read from: the first and
// the last of its lines that hold code (neither blank, a comment nor a quoted
// remark), and the first and the last of all its lines after the header.
// What lies around the code lines, the header and notes, is the player's.
struct CodeLines {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t begin = 0;
  std::size_t end = 0;  // the entry's last line, not one past it
};

// One code as listed for a disc.
struct GeckoCode {
  std::u16string name;
  std::u16string text;
  bool from_guide = false;
  bool runnable = false;
  std::uint64_t op_count = 0;
  std::u16string problem;  // first warning of the translation

  // Fills op_count, runnable and problem from the translation of text.
  void assess();
};

// Never fails. `default_name` names entries without a header ("Code" when
// empty). A byte order mark before the first line is read past.
std::vector<NamedCode> parse_code_list(std::u16string_view text, const std::u16string& default_name);

// The same entries with the names the text gives them, cleaned but not made
// distinct; an entry without a name bears `default_name` as it stands. For a
// reader that names the entries itself.
std::vector<NamedCode> parse_code_list_as_given(std::u16string_view text, const std::u16string& default_name);

// parse_code_list of the UTF-8 text `bytes` (a file's contents).
std::vector<NamedCode> parse_code_list_bytes(std::string_view bytes, const std::u16string& default_name);

// The text save_gecko_list writes for the codes.
std::u16string gecko_list_text(const std::vector<GeckoCode>& codes);
// Appends that text for one code.
void append_gecko_list_entry(std::u16string& text, const GeckoCode& code);

// The same over lines already split at every line end (empty lines given as
// empty), with where each kept entry stands when `where` is given.
std::vector<NamedCode> parse_code_lines(const std::vector<std::u16string_view>& lines,
                                        const std::u16string& default_name,
                                        std::vector<CodeLines>* where = nullptr);

// A line the reader counts as code: not blank, a comment or a quoted remark.
bool is_code_line(std::u16string_view line);

// Whether a code of this text survives in a list file: the reader drops an
// entry with no line other than blanks, comments and quoted remarks.
bool code_list_keeps(const std::u16string& text);

// Writes the list (only names and texts), or removes the file for an empty one.
bool save_gecko_list(const std::filesystem::path& path, const std::vector<GeckoCode>& codes);

// `name` when no code has it, else "NAME (2)", "NAME (3)", ... the first that is free.
std::u16string unique_code_name(const std::vector<GeckoCode>& codes, const std::u16string& name);

std::filesystem::path geckos_dir(const std::filesystem::path& root);
// The user's own codes of a disc.
std::filesystem::path gecko_list_path(const std::filesystem::path& root,
                                      const std::u16string& disc_id);
// The cached codes of the disc's online guide.
std::filesystem::path gecko_online_path(const std::filesystem::path& root,
                                        const std::u16string& disc_id);

}  // namespace kvl
