// The build flow: dtk's symbol map, cmake and ninja as one job.
#include "app/app.h"

namespace kvl {

void App::start_build(bool /*then_play*/) {}

std::vector<Task> App::build_tasks() { return {}; }

}  // namespace kvl
