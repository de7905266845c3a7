// Whether writing the game folders into a folder needs the player's say-so:
// a folder that already holds other things and is not a project yet (a home
// folder would otherwise receive five game folders and the tools unasked).
#pragma once

#include <filesystem>
#include <string>

namespace kvl {

// True when the folder holds at least one entry and neither the tools
// script nor any game folder of the table is in it. A folder that cannot be
// listed counts as empty: setting it up then fails with its own error.
bool folder_needs_consent(const std::filesystem::path& folder);

// The confirm dialog's title, text and button for that folder.
std::u16string folder_consent_title();
std::u16string folder_consent_text(const std::filesystem::path& folder);
std::u16string folder_consent_label();

}  // namespace kvl
