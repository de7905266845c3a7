#include "app/command_line.h"

#include <cstdio>
#include <string_view>

#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/dtk_fetch.h"
#include "project/project_writer.h"
#include "project/tools_package.h"

namespace kvl {

namespace {

using Arguments = std::vector<std::u16string>;

int version_mode(const Arguments&) {
  std::fputs(wide_to_utf8(format(u"%s\n", build::version)).c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

int fetch_tools_mode(const Arguments& args) { return fetch_tools_to_log(to_path(args[2])); }

int fetch_dtk_mode(const Arguments& args) { return fetch_dtk_to_log(to_path(args[2])); }

int make_project_mode(const Arguments& args) {
  std::u16string error;
  if (make_project(to_path(args[2]), &error)) return 0;
  std::fputs(wide_to_utf8(format(u"%ls\n", error)).c_str(), stderr);
  return 1;
}

struct CommandMode {
  std::u16string_view option;
  std::size_t min_args;  // the program's own path counted
  int (*run)(const Arguments& args);
};

// Tried in this order; the first option that matches runs.
const CommandMode kModes[] = {
    {u"--version", 2, version_mode},
    {u"--fetch-tools", 3, fetch_tools_mode},
    {u"--fetch-dtk", 3, fetch_dtk_mode},
    {u"--make-project", 3, make_project_mode},
};

}  // namespace

std::vector<std::u16string> command_line_arguments(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.push_back(utf8_to_wide(argv[i] ? argv[i] : ""));
  return args;
}

std::optional<int> run_command_line_mode(const std::vector<std::u16string>& args) {
  for (const CommandMode& mode : kModes) {
    if (args.size() >= mode.min_args && args[1] == mode.option) return mode.run(args);
  }
  return std::nullopt;
}

}  // namespace kvl
