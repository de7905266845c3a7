// From pressing the main button on a built, ready game to the game's first
// output line in the Activity log, beside the time the same stand-in game
// takes to print that line when started directly. The difference is what the
// launcher adds (the decision, the mod files, settings saved, the process
// tree set up, the line carried to the UI thread). Goal: under 150 ms beyond
// the game's own start.
//
//   play_start_bench   works in the private temporary folder and removes
//                      what it wrote.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/control_ids.h"
#include "core/digest.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "project/synthetic_disc.h"
#include "project/tool_check.h"
#include "app/test_package.h"
#include "bench/disc_measures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kvl::bench::median;

constexpr int kRounds = 15;
constexpr double kGoalMs = 150;
constexpr char kFirstLine[] = "game started";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The game started directly: spawn with a pipe, time to its first line.
double direct_start_ms(const fs::path& game) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const std::string program = game.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  double took = -1;
  if (spawned == 0) {
    std::string got;
    char buffer[256];
    while (got.find('\n') == std::string::npos) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    took = ms_since(start);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(pipe_fds[0]);
  return took;
}

}  // namespace

int main() {
  std::u16string error;
  fs::path base = kvl::private_temp_dir(&error);
  if (base.empty()) {
    std::printf("no private temporary folder: %s\n", kvl::wide_to_utf8(error).c_str());
    return 1;
  }
  const fs::path work = base / ("play-bench-" + std::to_string(kvl::current_pid()));
  fs::create_directories(work);
  ::setenv("APPDATA", (work / "appdata").c_str(), 1);
  kvl::Settings settings;
  settings.check_updates = false;
  kvl::save_settings(settings);

  kvl::test::SyntheticDisc disc;
  disc.disc_id = "GKVEQZ";
  disc.files = {{"audio/bgm.adp", 5000, {}}};
  disc.build();
  const fs::path image = work / "Kazvel (USA).iso";
  disc.write_iso(image);
  kvl::test::put_game_package(work / "package");
  const fs::path root = work / "My Games";
  std::string why;
  if (!kvl::test::make_test_project(work / "package", root,
                                    kvl::wide_to_utf8(kvl::sha1_hex(disc.dol().data(), disc.dol().size())), &why)) {
    std::printf("cannot make the project: %s\n", why.c_str());
    fs::remove_all(work);
    return 1;
  }

  int result = 0;
  {
    kvl::App app;
    app.state.reload_settings();
    app.tool_checks = kvl::check_tools();
    app.open_folder(root);
    auto wait_idle = [&] {
      while (app.busy) {
        app.queue.run_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    app.begin_setup(image, false);
    wait_idle();
    const kvl::Project& project = *app.state.project;
    // The stand-in game: a small program of the system's (sh) that prints its
    // line and then waits to be stopped, as the built game does.
    const fs::path game = project.game_exe_path();
    fs::create_directories(game.parent_path());
    kvl::test::write_bytes(game, std::string("#!/bin/sh\necho '") + kFirstLine + "'\nexec sleep 600\n");
    fs::permissions(game, fs::perms::owner_all);

    std::vector<double> ours, direct;
    for (int round = 0; round < kRounds && result == 0; ++round) {
      // Built and current: the main button plays at once.
      kvl::test::write_bytes(project.mods_code_stamp_path(),
                             kvl::test::read_bytes(project.disc_dir() / "mods.code"));
      app.activity.clear();
      const auto start = Clock::now();
      app.click(kvl::kIdMainButton);
      const auto deadline = start + std::chrono::seconds(10);
      while (kvl::wide_to_utf8(app.activity.text()).find(kFirstLine) == std::string::npos &&
             Clock::now() < deadline) {
        app.queue.run_all();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      const double took = ms_since(start);
      if (!app.game.is_running() || took > 10000) {
        std::printf("the game did not start:\n%s\n", kvl::wide_to_utf8(app.activity.text()).c_str());
        result = 1;
        break;
      }
      ours.push_back(took);
      app.game.stop();
      app.queue.run_all();
      direct.push_back(direct_start_ms(game));
    }
    if (result == 0) {
      const double extra = median(ours) - median(direct);
      std::printf("%d rounds                            min        median\n", kRounds);
      std::printf("main button to first line   %8.1f ms  %8.1f ms\n", *std::min_element(ours.begin(), ours.end()),
                  median(ours));
      std::printf("game started directly       %8.1f ms  %8.1f ms\n",
                  *std::min_element(direct.begin(), direct.end()), median(direct));
      std::printf("launcher adds %.1f ms (median - median); goal under %.0f ms: %s\n", extra, kGoalMs,
                  extra < kGoalMs ? "met" : "NOT met");
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return result;
}
