/*
 * Unpacks an archive by running outside tools one after another until one exits with 0. Each try
 * runs through run_watched, so that a cancel or growth of the destination past a byte limit ends
 * it. unpack_commands lists the tries, unpack_limit sets the default limit from the archive's
 * size, and run_try measures the destination before a try and polls it while the tool runs. The
 * caller's options decide whether the destination is emptied between tries and whether bsdtar's
 * refusal of a zip ends the tries.
 */
#include "project/archive_unpack.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

#include "core/platform.h"
#include "core/text.h"
#include "project/capped_download.h"
#include "project/tool_path.h"

namespace kvl {
namespace {

// Returns false so that callers can return fail(...) in one step; error may be null.
bool fail(std::u16string* error, const std::u16string& text) {
  if (error) *error = text;
  return false;
}

std::u16string file_name_text(const std::filesystem::path& path) { return path_text(path.filename()); }

// Both steps ignore errors, so a folder that cannot be emptied is unpacked over.
void empty_folder(const std::filesystem::path& dest) {
  std::error_code ec;
  std::filesystem::remove_all(dest, ec);
  std::filesystem::create_directories(dest, ec);
}

using Clock = std::chrono::steady_clock;

// The bytes of the files below the folder, links not followed.
std::uint64_t tree_bytes(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  // Folders denied by permission are skipped; any other error ends the walk, so the total then
  // counts only what was seen.
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                   ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    // is_regular_file follows a link, so the is_symlink test keeps a link to a file out of the
    // count.
    if (it->is_regular_file(kind) && !it->is_symlink(kind)) {
      std::error_code size_ec;
      const std::uintmax_t size = it->file_size(size_ec);
      if (!size_ec) total += size;
    }
  }
  return total;
}

// The reasons check hands to run_watched; kNone, 0, means go on.
enum Ended { kNone = 0, kCancelled = 1, kTooBig = 2 };

// One try, watched: a cancel ends it as Job::run_process would, and so does
// growth of the destination past the limit. The destination is walked at
// most every few times its walk takes, so a big folder costs little.
int run_try(Job& job, const ToolCommand& command, const std::filesystem::path& dest,
            const std::filesystem::path& working_dir, std::uint64_t limit, bool* too_big) {
  *too_big = false;
  if (job.is_cancelled()) return kJobCancelled;
  // Only growth past what the destination already held counts, since the folder may hold other
  // files.
  const std::uint64_t before = tree_bytes(dest);
  Clock::time_point next = Clock::now();
  auto check = [&]() -> int {
    if (job.is_cancelled()) return kCancelled;
    const Clock::time_point start = Clock::now();
    // A cancel is seen on every call; only the walk waits for its time.
    if (start < next) return kNone;
    const std::uint64_t now = tree_bytes(dest);
    const Clock::time_point done = Clock::now();
    // The next walk waits at least 20 ms or four times this walk's length, so a 50 ms walk is
    // followed by 200 ms without one.
    next = done + std::max<Clock::duration>(std::chrono::milliseconds(20), (done - start) * 4);
    // A folder that shrank counts as no growth instead of wrapping around.
    return now > before && now - before > limit ? kTooBig : kNone;
  };
  int why = kNone;
  std::u16string start_error;
  const int code = run_watched(command.program, command.arguments, working_dir,
                               [&job](const std::u16string& line) { job.log(line); }, check, &why, &start_error);
  if (code == kJobNotStarted && !start_error.empty()) job.log(start_error + u"\n");
  // A cancel outranks both the exit code and any size verdict.
  if (job.is_cancelled()) return kJobCancelled;
  // A tool that ended before the watch saw its last files is judged too.
  *too_big = why == kTooBig || [&] {
    const std::uint64_t now = tree_bytes(dest);
    return now > before && now - before > limit;
  }();
  return code;
}

}  // namespace

std::vector<ToolCommand> unpack_commands(const std::filesystem::path& archive, const std::filesystem::path& dest) {
  const bool zip = is_zip_file(archive);
  const std::filesystem::path& a = archive;
  const std::filesystem::path& d = dest;
  std::vector<ToolCommand> commands;
  // Files belong to whoever unpacks them, not to the ids stored in the archive.
  for (const std::filesystem::path& tar : find_tar_programs()) {
    commands.push_back({tar, {u"-xf", a, u"-C", d, u"--no-same-owner"}});
  }
  if (zip) {
    std::filesystem::path python = find_tool(tool_file_name(u"python3"));
    if (python.empty()) python = find_tool(tool_file_name(u"python"));
    if (!python.empty()) commands.push_back({python, {u"-m", u"zipfile", u"-e", a, d}});
  }
  return commands;
}

std::vector<std::filesystem::path> find_tar_programs() {
  std::vector<std::filesystem::path> found;
  for (const char16_t* name : {u"bsdtar", u"tar"}) {
    std::filesystem::path p = find_tool(tool_file_name(name));
    // When both names resolve to the same path, it is listed once.
    if (!p.empty() && (found.empty() || found.back() != p)) found.push_back(p);
  }
  return found;
}

std::filesystem::path find_system_tar() {
  std::vector<std::filesystem::path> found = find_tar_programs();
  return found.empty() ? std::filesystem::path() : found.front();
}

std::uint64_t unpack_limit(std::uint64_t archive_bytes) {
  constexpr std::uint64_t floor = 16ull << 20, ceiling = 8ull << 30;
  // An archive above a hundredth of the ceiling, about 82 MiB, goes straight to the ceiling, so
  // the multiplication cannot overflow. 1 MiB gives 100 MiB, 100 KiB gives the 16 MiB floor, and
  // 100 MiB gives 8 GiB.
  const std::uint64_t scaled = archive_bytes > ceiling / 100 ? ceiling : archive_bytes * 100;
  return std::min(ceiling, std::max(floor, scaled));
}

bool is_zip_file(const std::filesystem::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  unsigned char b[4] = {};
  // A file shorter than four bytes, or one that cannot be opened, is not a zip.
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  return b[0] == 0x50 && b[1] == 0x4B && (b[2] == 3 || b[2] == 5 || b[2] == 7);
}

bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest, Job& job,
                    std::u16string* error) {
  return unpack_archive(archive, dest, job, error, UnpackOptions{}, nullptr);
}

bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest, Job& job,
                    std::u16string* error, const UnpackOptions& options, int* status) {
  int ignored = 0;
  // last_status always names a real int, so later code writes to it without null checks.
  int& last_status = status ? *status : ignored;
  last_status = kJobNotStarted;
  const std::vector<ToolCommand> commands = unpack_commands(archive, dest);
  if (commands.empty()) {
    if (is_zip_file(archive)) {
      return fail(error, format(u"%ls is a zip and no tool here opens one: install bsdtar, unzip or python3",
                                file_name_text(archive)));
    }
    return fail(error, u"tar was not found, so the download cannot be unpacked");
  }
  // Only with this set does a failure of bsdtar on a zip end the tries.
  const bool zip = options.bsdtar_decides_zip && is_zip_file(archive);
  // A max_unpacked of 0 makes the limit scale with the archive; a size of 0 gives the 16 MiB
  // floor.
  const std::uint64_t limit = options.max_unpacked ? options.max_unpacked : unpack_limit(file_size_or_zero(archive));
  std::u16string last_tool;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Each later try starts from an empty folder, so a failed try's partial output is not mixed
    // in.
    if (i > 0 && options.empty_between_tries) empty_folder(dest);
    const ToolCommand& command = commands[i];
    bool too_big = false;
    last_status = run_try(job, command, dest, options.working_dir, limit, &too_big);
    // Too big is final: no later tool gets an archive that has already been refused.
    if (too_big) {
      if (options.empty_between_tries) empty_folder(dest);
      return fail(error, format(u"%ls unpacks to more than %ls, so it was refused", file_name_text(archive),
                                byte_size_text(limit)));
    }
    // On success *error is left untouched.
    if (last_status == 0) return true;
    if (job.is_cancelled()) return fail(error, u"cancelled");
    // Kept for the final message, which names only the last tool tried.
    last_tool = file_name_text(command.program);
    // bsdtar's refusal of a zip stands, since a later tool could unpack members that bsdtar
    // refused.
    if (zip && command.program.stem() == "bsdtar") break;
  }
  return fail(error, format(u"%ls could not be unpacked: %ls exited with status %d", file_name_text(archive),
                            last_tool, last_status));
}

}  // namespace kvl
