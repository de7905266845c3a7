// The launcher's command-line modes, which run without a window: an option
// counts only as argument 1, compared exactly; too few arguments mean no mode.
// Each mode returns the process's exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvl {

// argv as the bytes it came in; argument 0 is the program. The paths among
// the arguments are file names, which need not be UTF-8, so they are never
// decoded into wide text on their way to the file system.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The exit code of the mode that argument 1 names, or nothing when the
// window application is to start.
std::optional<int> run_command_line_mode(const std::vector<std::string>& args);

}  // namespace kvl
