#include "app/start_notes.h"

#include "core/platform.h"
#include "core/text.h"

namespace kvl {

std::vector<std::u16string> start_notes(const LauncherState& state, std::u16string_view settings_problem) {
  std::vector<std::u16string> lines;
  if (!settings_problem.empty()) {
    lines.push_back(format(u"[launcher] settings.ini was not read: %ls. The launcher goes on with the default "
                           u"settings and writes nothing over it.\n",
                           settings_problem));
  }
  if (!state.project) {
    lines.push_back(u"[launcher] project folder not located yet; Choose a folder asks for it.\n");
    return lines;
  }
  const Project& project = *state.project;
  // The launcher's own folder is the project root even before it holds any
  // game folder; until it does, the note says that nothing is set up there
  // rather than naming it as a project.
  if (!project.has_sources()) {
    lines.push_back(format(u"[launcher] no game folders are set up yet in %ls; Set up the disc\u2026 asks for your "
                           u"own disc image first.\n",
                           path_text(project.root)));
    return lines;
  }
  lines.push_back(format(u"[launcher] project: %ls\n", path_text(project.root)));
  if (!state.status.dol_matches) {
    lines.push_back(u"[launcher] Set up the disc\u2026 asks for your own disc image, then extracts and builds the "
                    u"game.\n");
  }
  return lines;
}

}  // namespace kvl
