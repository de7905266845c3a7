// Entry point of the launcher: sets the environment every child inherits,
// then runs a command-line mode or the window application.
#include <cstdio>

#include "app/command_line.h"
#include "kvl_build_settings.h"
#include "project/tool_path.h"

int main(int argc, char** argv) {
  // Before the command line is looked at, so every child of every mode gets it.
  kvl::apply_tool_environment();
  const std::vector<std::u16string> args = kvl::command_line_arguments(argc, argv);
  if (const std::optional<int> code = kvl::run_command_line_mode(args)) return *code;
  // The window is not part of this build yet: say what the launcher is and
  // which modes it has.
  std::printf(
      "Kazvel Launcher %s\n"
      "This build has no window yet. Modes:\n"
      "  --version              print the version\n"
      "  --make-project FOLDER  write the game folders into FOLDER\n"
      "  --fetch-dtk LOG        fetch dtk, writing its output to LOG\n"
      "  --fetch-tools LOG      fetch the tools package, writing its output to LOG\n",
      kvl::build::version);
  return 0;
}
