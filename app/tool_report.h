// What the launcher tells the player when a build tool is missing: the list
// of missing required tools with their install hints, and the dialog text,
// which offers the tools package only where there is one for the system.
#pragma once

#include <string>
#include <vector>

#include "project/tool_check.h"

namespace kvl {

// One line per required row without a found file: two blanks, the name,
// ": ", the hint; lines joined by "\n", none at the end. Empty: nothing missing.
std::u16string missing_tools_list(const std::vector<ToolCheck>& rows);

// The dialog's text. With offer_download it ends with the package and its
// size; otherwise it tells the player to install the tools and try again.
std::u16string tools_needed_text(const std::u16string& list, bool offer_download, const std::u16string& size_text);

}  // namespace kvl
