// The number of mod rows the Mods panel is sized for: the page's list shows
// at most ten. Written against the page's list member when it has one, so
// the panel is sized by the page itself.
#pragma once

#include <cstddef>

namespace kvl {

template <class ModsPage>
int mods_panel_rows(const ModsPage& page) {
  if constexpr (requires { page.list.shown_rows(); }) {
    return static_cast<int>(page.list.shown_rows());
  } else {
    return 0;
  }
}

}  // namespace kvl
