// The build tools a build cannot do without, and the tools download.
#include "app/app.h"

namespace kvl {

bool App::check_required_tools() { return true; }

void App::fetch_tools(bool /*then_play*/) {}

}  // namespace kvl
