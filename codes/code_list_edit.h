// Adding codes to the player's own code list by editing the file's bytes:
// a code whose name the list already holds has only the lines the game reads
// as its code replaced (the lines the player wrote among them follow the new
// ones), new codes go at the end, and every other line and byte (notes,
// codes switched off with "#", blank lines, text that is not UTF-8, the
// file's line ends) stays as the player left it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codes/code_lists.h"

namespace kvl {

struct CodeListEdit {
  std::string bytes;                     // the file to write
  std::vector<std::u16string> replaced;  // names whose code lines were replaced
};

struct ReadLines;

// A list's bytes read once for all Apply asks of them: the names the list
// holds, then the edit that adds the pasted codes. The bytes must outlive it.
class CodeListFile {
 public:
  // `file` is the list's bytes, empty when there is none.
  explicit CodeListFile(std::string_view file);
  ~CodeListFile();
  CodeListFile(const CodeListFile&) = delete;
  CodeListFile& operator=(const CodeListFile&) = delete;

  // The file's codes as the list reader gives them, in file order.
  const std::vector<NamedCode>& entries() const { return entries_; }
  // `codes` carry the names they are to be listed under, distinct among
  // themselves.
  CodeListEdit add_codes(const std::vector<GeckoCode>& codes) const;

 private:
  std::string_view file_;
  std::unique_ptr<const ReadLines> read_;
  std::vector<CodeLines> where_;
  std::vector<NamedCode> entries_;
};

// The names of the file's codes as the list reader gives them.
std::vector<std::u16string> code_list_names(std::string_view file);

// CodeListFile(file).add_codes(codes).
CodeListEdit add_codes_to_list(std::string_view file, const std::vector<GeckoCode>& codes);

}  // namespace kvl
