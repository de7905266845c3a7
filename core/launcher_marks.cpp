#include "core/launcher_marks.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/file_lock.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

struct Mark {
  std::mutex lock;
  FileLock held;
  fs::path file;
  std::vector<std::pair<const void*, std::u16string>> jobs;  // in the order they began
};

// One per process, for the process's whole life: the system frees the mark
// when the process ends, however it ends.
Mark& mark() {
  static Mark* const the_mark = new Mark;
  return *the_mark;
}

// "<pid>\n<job>\n", as a game folder's lock notes its holder. Called with
// the mark's mutex held.
void write_mark_note(Mark& m) {
  std::u16string job = m.jobs.empty() ? std::u16string() : m.jobs.back().second;
  for (char16_t& c : job)
    if (c < 0x20 || c == 0x7F) c = u' ';
  m.held.write_note(wide_to_utf8(format(u"%u\n%ls\n", current_pid(), job)));
}

}  // namespace

fs::path launcher_mark_file(const fs::path& marks, int slot) {
  return marks / ("launcher-" + std::to_string(slot) + ".lock");
}

bool mark_launcher_running(const fs::path& marks, std::u16string* error) {
  Mark& m = mark();
  std::lock_guard<std::mutex> hold(m.lock);
  if (m.held.held() && m.file.parent_path() == marks) return true;
  m.held.release();
  m.file.clear();
  std::error_code ec;
  fs::create_directories(marks, ec);
  std::u16string last;
  // The first free slot: the files stay, and as many exist as launchers of
  // this install ever ran at once. A mark is only ever a regular file at the
  // slot's very name, which is what the update counts: anything else there
  // (a folder, a pipe, a link, a file this user may not open) is passed over,
  // or this launcher would run unseen.
  for (int slot = 0; slot < kLauncherMarkSlots; ++slot) {
    const fs::path file = launcher_mark_file(marks, slot);
    const FileLock::Result taken = m.held.try_lock(file, &last, FileLock::NoLocks::fail, FileLock::Holds::plain_file);
    if (taken == FileLock::Result::Failed && !m.held.refused_permission() &&
        fs::is_regular_file(fs::symlink_status(file, ec))) {
      // A plain file that opened and still cannot be locked: the file system
      // has no locks, and every other slot would only add a file.
      break;
    }
    if (taken != FileLock::Result::Taken) continue;
    m.file = file;
    write_mark_note(m);
    return true;
  }
  if (error) *error = last.empty() ? u"every mark in " + path_text(marks) + u" is taken" : last;
  return false;
}

void note_launcher_job(const void* owner, std::u16string_view what) {
  Mark& m = mark();
  std::lock_guard<std::mutex> hold(m.lock);
  m.jobs.erase(std::remove_if(m.jobs.begin(), m.jobs.end(), [owner](const auto& e) { return e.first == owner; }),
               m.jobs.end());
  if (!what.empty()) m.jobs.emplace_back(owner, std::u16string(what));
  if (m.held.held()) write_mark_note(m);
}

std::vector<RunningLauncher> other_running_launchers(const fs::path& marks) {
  fs::path own;
  {
    Mark& m = mark();
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.held.held()) own = m.file;
  }
  std::vector<RunningLauncher> running;
  for (int slot = 0; slot < kLauncherMarkSlots; ++slot) {
    const fs::path file = launcher_mark_file(marks, slot);
    std::error_code ec;
    // Counted as the marks are taken: a regular file at the slot's name, no
    // link followed, that its holder has locked. A slot that is missing is
    // not made by looking.
    if (file == own || !fs::is_regular_file(fs::symlink_status(file, ec))) continue;
    FileLock probe;
    if (probe.try_lock(file, nullptr, FileLock::NoLocks::fail, FileLock::Holds::plain_file) != FileLock::Result::Busy)
      continue;
    RunningLauncher launcher;
    std::string note;
    read_lock_note(file, &note);
    const std::size_t end = note.find('\n');
    const std::string pid = note.substr(0, end);
    if (end != std::string::npos && !pid.empty() && pid.size() <= 9 &&
        pid.find_first_not_of("0123456789") == std::string::npos) {
      const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(pid));
      // A note the holder did not write (a mark file it may not write keeps
      // an earlier holder's) names nobody.
      if (lock_held_by(file, id)) {
        launcher.pid = id;
        const std::size_t job_end = note.find('\n', end + 1);
        launcher.job = trim(utf8_to_wide(note.substr(end + 1, job_end == std::string::npos ? std::string::npos
                                                                                              : job_end - end - 1)));
      }
    }
    running.push_back(std::move(launcher));
  }
  return running;
}

}  // namespace kvl
