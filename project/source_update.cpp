/*
 * Answers questions about a project folder through git and builds the two job steps that update
 * it. run_git captures only standard output and is used by most queries, while run_git_merged also
 * catches standard error so that is_git_checkout can pass on git's complaint. check_step runs
 * three checks in a fixed order: git must be found, the folder must be a checkout, and the tree
 * must be clean; it then logs where HEAD stands. pull_step only fast-forwards, and source_tasks
 * lists the check before the pull.
 */
#include "project/source_update.h"

#include <charconv>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/tool_path.h"

namespace kvl {

namespace {

// Runs git with its standard error caught too (run_git leaves it on the
// launcher's own), for the one query whose failure the player must be able
// to read: git refuses a checkout owned by another user ("dubious
// ownership") in the same way as a folder that is none. -1 when git cannot
// be run; *first_line gets git's first line of output that is not blank.
int run_git_merged(const fs::path& folder, const std::vector<std::u16string>& args, std::u16string* first_line) {
  const fs::path git = find_git();
  if (git.empty()) return -1;
  std::vector<ProcessArg> full{u"-C", folder};
  full.insert(full.end(), args.begin(), args.end());
  ChildProcess child;
  std::u16string error;
  if (!spawn_with_pipe(git, full, {}, &child, &error)) return -1;
  // A blank line trims to empty and leaves first_line empty, so the next line can still fill it;
  // once filled, later lines are read and dropped.
  read_pipe_lines(child.pipe, [first_line](const std::u16string& line) {
    if (first_line->empty()) *first_line = trim(line);
  });
  const int code = wait_exit_status(child);
  child.close();
  return code;
}

int check_step(Job& job, const fs::path& folder) {
  if (find_git().empty()) {
    job.log(u"[project] git was not found, so the source cannot be updated\n");
    return 127;
  }
  std::u16string reason;
  if (!is_git_checkout(folder, &reason)) {
    job.log(u"[project] " + path_text(folder) + u" is not a git checkout\n");
    if (!reason.empty()) job.log(u"[project] git says: " + reason + u"\n");
    return 1;
  }
  std::u16string error;
  // A checkout with uncommitted changes is refused here, before any pull could touch the player's
  // edits.
  if (!git_tree_clean(folder, &error)) {
    job.log(u"[project] " + error + u"\n");
    return 1;
  }
  job.log(u"[project] at " + git_describe(folder) + u"\n");
  return 0;
}

int pull_step(Job& job, const fs::path& folder) {
  job.log(u"$ git -C " + path_text(folder) + u" pull --ff-only --tags --prune\n");
  // With --ff-only, git refuses instead of merging when the local history has diverged, so the
  // pull either fast-forwards or fails.
  return job.run_process(find_git(), {u"-C", folder, u"pull", u"--ff-only", u"--tags", u"--prune"}, {});
}

}  // namespace

std::filesystem::path find_git() { return find_first_tool(system_tool_candidates(u"git"), tool_file_name(u"git")); }

std::u16string run_git(const fs::path& folder, const std::vector<std::u16string>& args, int* exit_code) {
  int code = -1;
  std::u16string result;
  const std::filesystem::path git = find_git();
  if (!git.empty()) {
    std::vector<ProcessArg> full{u"-C", folder};
    full.insert(full.end(), args.begin(), args.end());
    std::string output;
    if (run_capture(git, full, &output, &code)) {
      result = trim(utf8_to_wide(output));
    } else {
      // A failed run_capture is reported as -1, the same code as a missing git, so callers cannot
      // tell the two apart.
      code = -1;
    }
  }
  if (exit_code) *exit_code = code;
  return result;
}

bool is_git_checkout(const fs::path& folder, std::u16string* reason) {
  if (folder.empty()) return false;
  std::u16string first_line;
  const int code = run_git_merged(folder, {u"rev-parse", u"--git-dir"}, &first_line);
  // The reason is filled only on failure; on success it is cleared, so a caller's old text never
  // survives.
  if (reason) *reason = code == 0 ? std::u16string() : std::move(first_line);
  return code == 0;
}

bool git_tree_clean(const fs::path& folder, std::u16string* error) {
  int code = -1;
  const std::u16string output = run_git(folder, {u"status", u"--porcelain"}, &code);
  if (code != 0) {
    if (error) *error = u"git could not read the project folder";
    return false;
  }
  if (!output.empty()) {
    if (error) *error = u"the project folder has uncommitted changes; commit or stash them first";
    return false;
  }
  return true;
}

std::u16string git_describe(const fs::path& folder) {
  if (folder.empty()) return {};
  int code = -1;
  std::u16string output = run_git(folder, {u"describe", u"--tags", u"--always", u"--dirty"}, &code);
  return code == 0 ? output : std::u16string();
}

bool source_is_behind(const fs::path& folder, std::u16string_view ref, std::int64_t time) {
  if (folder.empty()) return false;
  int code = -1;
  if (!ref.empty()) {
    // Exit 0 means ref is in HEAD and 1 means it is not; any other code, such as an unknown ref,
    // falls through to the time comparison.
    run_git(folder, {u"merge-base", u"--is-ancestor", std::u16string(ref), u"HEAD"}, &code);
    if (code == 0) return false;
    if (code == 1) return true;
  }
  const std::u16string output = run_git(folder, {u"log", u"-1", u"--format=%ct", u"HEAD"}, &code);
  std::int64_t commit_time = 0;
  if (code == 0) {
    // When git prints no time, the answer is "not behind" rather than a guess.
    if (output.empty()) return false;
    const std::string digits = wide_to_utf8(output);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), commit_time);
    // A time that does not parse fully stays 0, which makes the result false. For example, time
    // 500 with commit_time 400 gives true, but a commit_time of 0 gives false.
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) commit_time = 0;
  }
  return time > 0 && commit_time > 0 && commit_time < time;
}

std::vector<Task> source_tasks(const fs::path& folder) {
  std::vector<Task> tasks;
  // Each lambda holds its own copy of folder, so the tasks stay valid after this call returns.
  tasks.push_back({u"Checking the project folder\u2026", [folder](Job& job) { return check_step(job, folder); }});
  tasks.push_back({u"Updating the game source\u2026", [folder](Job& job) { return pull_step(job, folder); }});
  return tasks;
}

}  // namespace kvl
