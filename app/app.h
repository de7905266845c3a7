// The one object of a run of the launcher: the window, the frame, the
// launcher state, the job runner, the game, the Activity log, the seven
// screens and the Host hooks through which the screens call back. Built by
// the entry point (create, then run) or by the render check (no window).
// UI thread only, apart from what the job and game callbacks post.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/games_screen.h"
#include "app/overlay_state.h"
#include "codes/geckos_screen.h"
#include "core/game_process.h"
#include "core/job.h"
#include "core/main_queue.h"
#include "mods/mods_screen.h"
#include "project/launcher_state.h"
#include "project/project_lock.h"
#include "project/tool_check.h"
#include "settings/players_screen.h"
#include "settings/settings_screen.h"
#include "settings/update_screen.h"
#include "ui/activity_log.h"
#include "ui/canvas.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/picker.h"
#include "ui/window.h"

namespace kvl {

// The window size in layout units.
struct LogicalSize {
  float width = 1060;
  float height = 820;
};

// The state card of the main page as one frame chooses it; the action row
// and the status row share it.
struct MainCard {
  std::u16string title;
  std::u16string text;
  std::u16string badge;
  int dot = 0;  // 0 grey, 1 green, 2 amber, 3 red
  std::u16string main_label;
  bool working = false;
  bool running = false;
  bool details = false;
  bool disc_extracted = false;
};

// The project a job was started for, so that its end acts on that project
// only, and for a job that stamps the mods, the disc's mods.code as it was
// when the job's steps were made: the code list the build compiles, which
// the Mods page may change before the build ends.
struct JobProject {
  bool open = false;
  std::filesystem::path root;
  std::u16string game;
  std::string mods_code;
};

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Start-up with a window; false means the program ends with 1.
  bool create();
  // The main loop; returns 0.
  int run();
  void relayout();
  void refresh();
  void save_settings();

  // Input.
  void handle_event(const SDL_Event& event);
  void on_key(const SDL_KeyboardEvent& key);
  void on_text_input(const SDL_TextInputEvent& text);
  void click(int id);
  void on_drop(const std::filesystem::path& dropped);
  // The Games screen's one way in for a chosen or dropped folder.
  void open_folder(const std::filesystem::path& folder) { games.open_folder(folder); }

  // Activity log.
  void log(const std::u16string& text);
  // Output lines of a job or the game: they change the Activity line box
  // only, so only that box is painted again.
  void append_output(const std::u16string& text);
  // From any thread: a job's or the game's output line on its way to the
  // log, bounded however far the UI thread falls behind.
  void post_output(const std::u16string& line);
  void copy_activity();
  void set_step(const std::u16string& title);
  void set_progress(int percent);

  // Dialogs and overlay pages.
  void show_message(const std::u16string& title, const std::u16string& text,
                    const std::u16string& label);
  void confirm(const std::u16string& title, const std::u16string& text, const std::u16string& label,
               std::function<void()> action, const std::u16string& second_label,
               std::function<void()> second_action);
  void dismiss_overlay();
  void open_settings();
  void reset_menus();

  // Jobs.
  void start_job(std::vector<Task> tasks, JobOptions options);
  void job_finished(int status);

  // Primary action and play.
  void primary_action();
  void play();
  // The disc's mods.manifest, mods.gecko and mods.code written for the next
  // start, under the game folder's lock; left alone while another launcher's
  // job holds it.
  void write_runtime_files();
  void build_or_play();
  void choose_image();

  // Setup flow.
  void start_setup(const std::filesystem::path& image);
  void begin_setup(const std::filesystem::path& image, bool then_play);
  bool ensure_game_folders();

  // Build tools check and tools download.
  bool check_required_tools();
  void fetch_tools(bool then_play);

  // Build flow.
  void start_build(bool then_play);
  std::vector<Task> build_tasks();

  // Main loop steps: the spinner's turn when its time has come, and the
  // painting the window was asked for since the last frame.
  bool spinning() const { return busy && activity.progress < 0; }
  void advance_spinner(Uint32 now);
  enum class Painted { nothing, areas, full };
  Painted paint_requested();

  // Main page painting.
  void paint();
  // Everything of one frame but its presentation; the canvas's clip limits
  // it to part of the frame.
  void paint_frame();
  // Paints again only these areas of the frame (pixels) and shows those of
  // them whose pixels changed.
  void paint_areas(const std::vector<PixelRect>& areas);
  void paint_header();
  void paint_games();
  void paint_overlay();
  void paint_settings_page();
  void paint_cover(int id, const Rect& tile, const GameInfo& game, bool current, bool enabled);
  void paint_action_buttons(const MainCard& card, float centre_x, float top, float width);
  void paint_status_row(const MainCard& card, float centre_x, float top, float width);

  // Render check: 0 when the picture was written, else 1.
  int render_to(const std::string& output, float scale, const std::string& command, int width,
                int height);

  // Members in construction order.
  Window window;
  MainQueue queue;
  Canvas canvas;
  Painter painter{&canvas};
  OverlayState overlay;
  LauncherState state;
  Job job;
  GameProcess game;
  ActivityLog activity;
  PendingOutput pending_output;
  bool busy = false;
  bool quit = false;
  JobOptions job_options;
  bool pending_primary = false;
  std::u16string status_line;
  Uint32 next_spinner_tick = 0;
  std::vector<ToolCheck> tool_checks;
  bool demo = false;
  bool fake_working = false;
  bool fake_running = false;
  Host host;
  UpdateScreen update_screen{&host, &state.settings};
  PickerScreen picker{&host};
  GeckosScreen geckos{&host, &state};
  ModsScreen mods{&host, &state, &picker, &geckos};
  GamesScreen games{&host, &state, &picker};
  PlayersScreen players{&host, &state};
  SettingsScreen settings_screen{&host, &state};
  bool headless = false;
  LogicalSize logical_size;

  // The SDL event type that wakes the loop to run the queue; 0 for none.
  std::uint32_t wake_event = 0;
  // The project the running job was started for, and the number of the job
  // started last, whose completion alone is handled.
  JobProject job_project;
  std::uint64_t job_serial = 0;
  // The lock of the game folder the running job changes, if it names one.
  GameFolderLock folder_lock;
  // The game folder whose extraction leftovers were last looked for.
  std::filesystem::path leftovers_checked;
  // KVL_TRACE_CLICKS set: each completed click and the page after it go to
  // standard error, so a test driving the real window can see them.
  bool trace_clicks = false;

 private:
  void fill_host();
  // start_job without its refresh, for a caller inside one; true when the
  // job started.
  bool launch_job(std::vector<Task> tasks, JobOptions options);
  // A job of its own that removes what a killed extraction left beside the
  // current game's disc (set aside already), holding the folder's lock.
  void start_leftover_removal();
  // Asks for the progress bars of the last frame to be painted again.
  void request_progress_areas();
  bool job_project_is_current(const JobProject& project) const;
  void report_build_without_game();
  // True (and says why) while a job runs: a dropped folder is not opened then.
  bool refuse_folder_while_busy(const std::filesystem::path& folder);
};

}  // namespace kvl
