// Every launcher of an install marks itself there for as long as it runs: it
// holds one of the lock files in the install's marks folder and notes in it
// its process id and the job it runs. Whatever replaces the install's files
// (the self-update) looks at the marks first and replaces nothing under a
// launcher that runs. The system frees a mark when its launcher dies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// Marks this process as a running launcher of the install whose marks folder
// is `marks` (created when missing), until the process ends; a process holds
// one mark, and a later call for another folder moves it there. The mark is
// a regular file at a slot's own name, opened without following a link; a
// slot that holds anything else is passed over. False with *error when no
// mark could be taken (a folder this user may not write, a file system
// without locks): others then do not see this launcher.
bool mark_launcher_running(const std::filesystem::path& marks, std::u16string* error = nullptr);

// Notes in this launcher's mark the job that `owner` (a lock held for a job)
// runs now; an empty `what` ends that owner's entry. The mark names the job
// noted last of those still running. Nothing is written while unmarked.
void note_launcher_job(const void* owner, std::u16string_view what);

struct RunningLauncher {
  std::uint32_t pid = 0;  // 0: the mark's holder did not note itself
  std::u16string job;     // empty: it runs none
};

// The launchers other than this process that hold a mark in `marks` now:
// each slot that is a regular file, not a link, and locked.
std::vector<RunningLauncher> other_running_launchers(const std::filesystem::path& marks);

// The mark files' names: "launcher-<slot>.lock", slots 0 to kLauncherMarkSlots - 1.
inline constexpr int kLauncherMarkSlots = 64;
std::filesystem::path launcher_mark_file(const std::filesystem::path& marks, int slot);

}  // namespace kvl
