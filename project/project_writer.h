// Turns a folder into a project root: finds the package (dolforge and the
// tools scripts) beside the launcher, writes every game folder from the
// built-in templates and copies the package in. Existing files are kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvl {

// False with a sentence for the player in *error (when given); a call that
// fails removes the folders and files it made itself and touches nothing
// that was there before. A second call fills in only what is missing.
bool make_project(const std::filesystem::path& root, std::u16string* error = nullptr);

// The same, looking for the package from `search_from` upwards instead of the
// launcher's own folder.
bool make_project_from(const std::filesystem::path& search_from, const std::filesystem::path& root,
                       std::u16string* error = nullptr);

// The launcher's own folder; none when it cannot be told.
std::optional<std::filesystem::path> default_project_root();

}  // namespace kvl
