// Entry point of the launcher: sets the environment every child inherits,
// then runs a command-line mode or the window application.
#include <SDL.h>

#include "app/app.h"
#include "app/command_line.h"
#include "core/stop_signal.h"
#include "project/tool_path.h"

int main(int argc, char** argv) {
  // SDL would turn SIGINT and SIGTERM into a quit event that nothing reads
  // before the main loop, so a start-up that waits (on a display that never
  // answers) could not be ended. Start-up keeps their default effect; the
  // loop takes them over.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Before the command line is looked at, so every child of every mode gets it.
  kvl::apply_tool_environment();
  const std::vector<std::string> args = kvl::command_line_arguments(argc, argv);
  if (const std::optional<int> code = kvl::run_command_line_mode(args)) return *code;
  kvl::App app;
  if (!app.create()) return 1;
  kvl::catch_stop_signals();
  return app.run();
}
