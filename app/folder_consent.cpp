/*
 * Decides whether writing the game folders into a chosen folder needs the player's agreement, and
 * supplies that dialog's title, text and button.
 */
#include "app/folder_consent.h"

#include <system_error>

#include "core/game_table.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/project.h"

namespace kvl {

namespace fs = std::filesystem;

bool folder_needs_consent(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An error or an empty listing ends here first; a project root, or any single game folder of the
  // table, then also means no question.
  if (ec || it == fs::directory_iterator()) return false;
  if (is_project_root(folder)) return false;
  for (const GameInfo& row : game_table()) {
    if (has_game_folder(folder, row.folder)) return false;
  }
  return true;
}

std::u16string folder_consent_title() { return u"Set this folder up?"; }

std::u16string folder_consent_text(const fs::path& folder) {
  return format(
      u"That folder is not empty and is not a project folder yet:\n\n%ls\n\nThe launcher would "
      u"write its five game folders and a tools folder into it, beside what is there now.",
      path_text(folder));
}

std::u16string folder_consent_label() { return u"Set it up"; }

}  // namespace kvl
