// A disc's codes: one list file read into assessed records, the user's list
// joined with the guide cache, and codes typed or pasted into the Codes page.
// Nothing here keeps state; every call reads the files again.
#pragma once

#include "codes/code_lists.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kvl {

// Every code of the file, assessed and marked with from_guide; missing file: none.
std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide);
// The same within `limits`: the codes past them are not read.
std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide,
                                       const CodeListLimits& limits);

// The user's codes in file order, then the guide cache's codes whose names
// the list does not hold yet (as many as a guide may keep, kGuideLimits).
std::vector<GeckoCode> load_gecko_lists(const std::filesystem::path& root,
                                        const std::u16string& disc_id);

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
};

// parse_pasted_codes with what Apply also needs. A code pasted without a
// name of its own takes the first default name that neither this paste nor
// `listed` holds: the launcher's default never stands for a code already
// listed. A code the player named keeps its name.
PastedCodes read_pasted_codes(const std::u16string& text, const std::vector<std::u16string>& listed);

}  // namespace kvl
