// The lines the Activity log opens with once the window is up: which game
// folders the launcher found and what the main button does next. They name
// the controls as the page shows them.
#pragma once

#include <string>
#include <vector>

#include "project/launcher_state.h"

namespace kvl {

std::vector<std::u16string> start_notes(const LauncherState& state);

}  // namespace kvl
