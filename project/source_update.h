// Updating a project folder that is a git checkout: a few git queries and
// the two job steps (check the folder, pull) that a flow may hand to the job
// runner. git is found through the tool lookups and always run with "-C".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.h"

namespace kvl {

std::filesystem::path find_git();

// git's standard output, decoded and trimmed; *exit_code is -1 when git is
// missing or cannot be run.
std::u16string run_git(const std::filesystem::path& folder, const std::vector<std::u16string>& args,
                       int* exit_code);

// When it is not, *reason (when given) gets git's first line of complaint,
// such as "fatal: detected dubious ownership in repository at '…'"; empty
// when git said nothing or could not be run.
bool is_git_checkout(const std::filesystem::path& folder, std::u16string* reason = nullptr);
bool git_tree_clean(const std::filesystem::path& folder, std::u16string* error = nullptr);
std::u16string git_describe(const std::filesystem::path& folder);
// True when `ref` is not contained in HEAD, or, when that cannot be told,
// when HEAD's commit is older than `time` (seconds since 1970).
bool source_is_behind(const std::filesystem::path& folder, std::u16string_view ref, std::int64_t time);

// "Checking the project folder…", then "Updating the game source…".
std::vector<Task> source_tasks(const std::filesystem::path& folder);

}  // namespace kvl
