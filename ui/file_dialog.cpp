#include "ui/file_dialog.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/platform.h"
#include "core/process.h"
#include "core/stop_signal.h"
#include "core/text.h"
#include "ui/file_dialog_filters.h"

namespace kvl {
namespace {

fs::path& program_override() {
  static fs::path program;
  return program;
}

// zenity matches its patterns with their case, so each letter of an ending
// is given in both.
std::u16string zenity_filter(const DialogFilter& filter) {
  std::u16string text = std::u16string(filter.label) + u" |";
  if (filter.endings.empty()) return text + u" *";
  for (std::u16string_view ending : filter.endings) text.append(u" ").append(case_blind_glob(ending));
  return text;
}

// zenity's --filename: a folder ends in "/" to be opened; a file path opens
// its folder with the name filled in; a lone name (its folder missing) leaves
// the folder to the dialog. Kept as a path: the last image's name need not be
// UTF-8.
fs::path start_argument(const fs::path& start) {
  std::error_code ec;
  if (fs::is_directory(start, ec)) {
    fs::path where = start;
    if (!where.native().ends_with('/')) where += "/";
    return where;
  }
  const fs::path folder = start.parent_path();
  const fs::path name = start.filename();
  if (!folder.empty() && fs::is_directory(folder, ec)) {
    return name.empty() ? folder / "" : folder / name;
  }
  return name;
}

}  // namespace

void set_system_dialog_program(fs::path program) { program_override() = std::move(program); }

fs::path system_dialog_program() {
  if (!program_override().empty()) return program_override();
  // The PATH children get is the tool PATH once the project layer has set it up.
  for (const std::string& entry : child_environment()) {
    if (!entry.starts_with("PATH=")) continue;
    // The list's own bytes: a folder whose name is not UTF-8 stays usable.
    std::string_view list = std::string_view(entry).substr(5);
    while (!list.empty()) {
      const size_t end = std::min(list.find(':'), list.size());
      const fs::path dir(std::string(list.substr(0, end)));
      list.remove_prefix(std::min(end + 1, list.size()));
      if (!dir.is_absolute()) continue;
      const fs::path candidate = dir / "zenity";
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return {};
}

ProcessArgs system_dialog_arguments(int dialog_kind, const std::u16string& title, const fs::path& start,
                                    unsigned long owner_window) {
  std::vector<ProcessArg> args = {u"--file-selection"};
  if (owner_window != 0) {
    args.push_back(u"--modal");
    args.push_back(format(u"--attach=%lu", owner_window));
  }
  if (dialog_kind == 0) args.push_back(u"--directory");
  if (!title.empty()) args.push_back(u"--title=" + title);
  for (const DialogFilter& filter : dialog_filters(dialog_kind)) args.push_back(u"--file-filter=" + zenity_filter(filter));
  if (!start.empty()) {
    const fs::path where = start_argument(start);
    if (!where.empty()) args.push_back(fs::path("--filename=") += where);
  }
  return args;
}

DialogResult dialog_result_of_run(bool started, int exit_code, const std::string& output) {
  DialogResult result;
  if (!started || (exit_code != 0 && exit_code != 1)) return result;
  result.shown = true;
  if (exit_code == 0) {
    std::string_view chosen = output;
    if (chosen.ends_with('\n')) chosen.remove_suffix(1);
    // zenity prints the file system's bytes; they become the path as they are.
    if (!chosen.empty()) result.path = fs::path(std::string(chosen));
  }
  return result;
}

DialogResult pick_with_system_dialog(int dialog_kind, SDL_Window* owner, const std::u16string& title,
                                     const fs::path& start) {
  // Without a display zenity exits 1, the code of a cancel; the player would
  // then get no chooser at all.
  if (get_env(u"DISPLAY").empty() && get_env(u"WAYLAND_DISPLAY").empty()) return {};
  const fs::path program = system_dialog_program();
  if (program.empty()) return {};
  std::string output;
  int exit_code = 1;
  // The dialog holds the UI thread, so the main loop cannot see a stop
  // signal until it closes: a SIGTERM at logout would wait on the player.
  // The signal ends the dialog instead (its run then counts as a cancel:
  // exit code 1), and the loop then ends the launcher in order.
  const bool started = run_capture(program,
                                   system_dialog_arguments(dialog_kind, title, start, x11_window_id(owner)),
                                   &output, &exit_code, 0, nullptr, &stop_signal_flag());
  return dialog_result_of_run(started, exit_code, output);
}

int dialog_kind_for(PickerKind kind) {
  if (kind == PickerKind::folder) return 0;
  if (kind == PickerKind::disc_patch) return 2;
  return 1;
}

PickResult pick_through_system_dialog(PickerKind kind, SDL_Window* owner, const std::u16string& title,
                                      const fs::path& start) {
  DialogResult dialog = pick_with_system_dialog(dialog_kind_for(kind), owner, title, start);
  PickResult result;
  result.shown = dialog.shown;
  result.failed = !dialog.shown;
  result.path = std::move(dialog.path);
  return result;
}

}  // namespace kvl
