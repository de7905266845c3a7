// The lines the Activity log opens with once the window is up: a settings.ini
// that could not be read, which game folders the launcher found and what the
// main button does next. They name the controls as the page shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "project/launcher_state.h"

namespace kvl {

// `settings_problem`: why settings.ini was not read (load_settings), or empty.
std::vector<std::u16string> start_notes(const LauncherState& state, std::u16string_view settings_problem = {});

}  // namespace kvl
