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

// The user's codes in file order, then the guide cache's codes whose names
// the list does not hold yet.
std::vector<GeckoCode> load_gecko_lists(const std::filesystem::path& root,
                                        const std::u16string& disc_id);

// The pasted codes this game can run (named uniquely among themselves); the
// translation warnings and a line for each code left out go to *warnings.
std::vector<GeckoCode> parse_pasted_codes(const std::u16string& text,
                                          std::vector<std::u16string>* warnings = nullptr);

}  // namespace kvl
