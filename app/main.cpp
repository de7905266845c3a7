// Entry point of the launcher: sets the environment every child inherits,
// then runs a command-line mode or the window application.
#include "app/app.h"
#include "app/command_line.h"
#include "project/tool_path.h"

int main(int argc, char** argv) {
  // Before the command line is looked at, so every child of every mode gets it.
  kvl::apply_tool_environment();
  const std::vector<std::string> args = kvl::command_line_arguments(argc, argv);
  if (const std::optional<int> code = kvl::run_command_line_mode(args)) return *code;
  kvl::App app;
  if (!app.create()) return 1;
  return app.run();
}
