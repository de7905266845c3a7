// A disc's codes: one list file read into assessed records, the user's list
// joined with the guide cache, and codes typed or pasted into the Codes page.
// The free functions keep no state; every call reads the files again.
#pragma once

#include "codes/code_lists.h"
#include "codes/name_table.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// Every code of the file, assessed and marked with from_guide; missing file: none.
std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide);
// The same from the file's bytes.
std::vector<GeckoCode> gecko_codes_of(std::string_view bytes, bool from_guide);

// The user's codes in file order, then the guide cache's codes whose names
// the list does not hold yet. Both files are read whole, however long.
std::vector<GeckoCode> load_gecko_lists(const std::filesystem::path& root,
                                        const std::u16string& disc_id);

// load_gecko_lists for a reader that asks again and again (the Codes page at
// every refresh, which every focus regain runs): both files are read each
// time, and a file whose bytes are those of the last reading is not read into
// codes again. The names of the joined list are in a map. UI thread only.
class DiscCodeLists {
 public:
  // The joined list of the disc as the files stand now: the codes stay where
  // they are, until a later load finds their file changed.
  const std::vector<const GeckoCode*>& load(const std::filesystem::path& root, const std::u16string& disc_id);
  // The code of that name in the list the last load gave, or null.
  const GeckoCode* find(std::u16string_view name) const;
  // Counts the loads that found a file changed: equal counts, equal lists.
  std::uint64_t generation() const { return generation_; }

 private:
  struct File {
    std::filesystem::path path;
    bool read = false;
    std::string bytes;
    std::vector<GeckoCode> codes;
  };
  // True when the file's codes changed since its last reading.
  static bool reread(File& file, const std::filesystem::path& path, bool from_guide);

  File own_;
  File guide_;
  std::vector<const GeckoCode*> joined_;
  NameTable<const GeckoCode*> index_;
  std::uint64_t generation_ = 0;
};

// The pasted codes this game can run (named uniquely among themselves); the
// translation warnings and a line for each code left out go to *warnings.
std::vector<GeckoCode> parse_pasted_codes(const std::u16string& text,
                                          std::vector<std::u16string>* warnings = nullptr);

// What the paste box gives Apply.
struct PastedCodes {
  std::vector<GeckoCode> codes;         // the codes this game can run, in order
  std::vector<std::u16string> warnings; // every warning, in order
  std::size_t left_out = 0;             // pasted codes that gave nothing to run
  std::u16string first_left_out;        // the first warning about the first of them
  std::size_t renamed = 0;              // codes whose name a list cannot hold
  std::u16string first_renamed;         // the warning about the first of them
};

// parse_pasted_codes with what Apply also needs. A code the player named
// keeps its name (a listed code of that name is then replaced), unless it is
// made of "$" only, which a list file would read back as a separator line:
// that code takes a default name, and a warning says so. The launcher's names
// come after the player's: a code pasted without a name takes the first
// default name, and a second code of one name in the paste the first
// "NAME (N)", that neither this paste nor `listed` holds, so that they never
// stand for a code already listed or named.
PastedCodes read_pasted_codes(const std::u16string& text, const std::vector<std::u16string_view>& listed);

}  // namespace kvl
