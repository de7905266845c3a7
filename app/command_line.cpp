/*
 * Turns argv into byte strings and runs the command-line mode that argument 1 names. kModes pairs
 * each option with the fewest arguments it needs and the function to run. run_command_line_mode
 * tries the rows in order, and the first row whose count is met and whose option equals argument 1
 * exactly runs. Its return becomes the exit code. When no row matches, nothing is returned and the
 * caller goes on to the window application.
 */
#include "app/command_line.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/app.h"
#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/dtk_fetch.h"
#include "project/project_writer.h"
#include "project/tools_package.h"

namespace kvl {

namespace {

using Arguments = std::vector<std::string>;

// Built straight from the bytes, with no conversion through wide text.
std::filesystem::path path_argument(const std::string& bytes) { return std::filesystem::path(bytes); }

int version_mode(const Arguments&) {
  std::fputs(wide_to_utf8(format(u"%s\n", build::version)).c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

// "--render OUTPUT [COMMAND [WxH]]": the size counts only when both numbers
// were read and each is at least 1; otherwise the render check's default.
int render_mode(const Arguments& args) {
  App app;
  const std::string& output = args[2];
  const std::string command = args.size() > 3 ? args[3] : std::string("main");
  int width = 0, height = 0;
  if (args.size() > 4) {
    const std::string& size = args[4];
    // Both numbers must parse and be at least 1. "640x" reads only one number and "0x480" has a
    // width below 1, so either case leaves the size at 0 by 0.
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
      width = 0;
      height = 0;
    }
  }
  return app.render_to(output, 1.0f, command, width, height);
}

int fetch_tools_mode(const Arguments& args) { return fetch_tools_to_log(path_argument(args[2])); }

int fetch_dtk_mode(const Arguments& args) { return fetch_dtk_to_log(path_argument(args[2])); }

int make_project_mode(const Arguments& args) {
  std::u16string error;
  if (make_project(path_argument(args[2]), &error)) return 0;
  std::fputs(wide_to_utf8(format(u"%ls\n", error)).c_str(), stderr);
  return 1;
}

struct CommandMode {
  std::string_view option;
  std::size_t min_args;  // the program's own path counted
  int (*run)(const Arguments& args);
};

// Tried in this order; the first option that matches runs.
const CommandMode kModes[] = {
    {"--version", 2, version_mode},
    {"--render", 3, render_mode},
    {"--fetch-tools", 3, fetch_tools_mode},
    {"--fetch-dtk", 3, fetch_dtk_mode},
    {"--make-project", 3, make_project_mode},
};

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i] ? argv[i] : "");
  return args;
}

std::optional<int> run_command_line_mode(const std::vector<std::string>& args) {
  for (const CommandMode& mode : kModes) {
    // Every row needs at least 2 arguments, so the size test keeps args[1] in range before it is
    // read.
    if (args.size() >= mode.min_args && args[1] == mode.option) return mode.run(args);
  }
  return std::nullopt;
}

}  // namespace kvl
