// The system's own file and folder chooser, first choice of every path
// request. Here it is zenity, run as a child that blocks the UI thread until
// it closes: exit 0 with a path is a choice, exit 1 a cancel, anything else
// (or no zenity, or no display) a failure, after which the launcher's own
// chooser takes over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.h"
#include "ui/picker_kind.h"

struct SDL_Window;

namespace kvl {

struct DialogResult {
  bool shown = false;  // stays true when the user cancels
  std::optional<std::filesystem::path> path;
};

// dialog kind: 0 a folder, 1 a disc image, 2 a disc patch. The owner may be
// null, the title empty; start may be empty, a folder, or a file or missing
// path whose folder is to be shown.
DialogResult pick_with_system_dialog(int dialog_kind, SDL_Window* owner, const std::u16string& title,
                                     const std::filesystem::path& start);

// The pick hook's mapping outside a render check: folder -> 0, disc patch
// -> 2, anything else -> 1; failed is the negation of shown.
int dialog_kind_for(PickerKind kind);
PickResult pick_through_system_dialog(PickerKind kind, SDL_Window* owner, const std::u16string& title,
                                      const std::filesystem::path& start);

// The dialog program: the one set here (tests), else "zenity" found on the
// PATH that children get; empty when there is none.
void set_system_dialog_program(std::filesystem::path program);
std::filesystem::path system_dialog_program();

// zenity's arguments; owner_window is the X11 id of the owner, 0 for none.
ProcessArgs system_dialog_arguments(int dialog_kind, const std::u16string& title,
                                    const std::filesystem::path& start, unsigned long owner_window);
// What a finished run means: started, its exit code and standard output.
DialogResult dialog_result_of_run(bool started, int exit_code, const std::string& output);

// The X11 id of the window, 0 when it has none (no window, Wayland, dummy).
unsigned long x11_window_id(SDL_Window* window);

}  // namespace kvl
