/*
 * Runs child processes under a watcher thread that polls a check function every 5 ms. At the
 * check's first non-zero answer, the watcher raises the flag that follow_child is given to end the
 * child. run_capped_curl builds such a check for curl from a stop flag, the output file's size, a
 * stall window and a deadline. It then maps the reason and curl's status to a CappedResult and
 * removes the file whenever the code is not 0. The job form logs the outcome, and
 * capped_curl_answer reads a body into memory through a temporary file with a unique name.
 */
#include "project/capped_download.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the file's size is looked at: what curl writes past the cap in
// that time reaches the disk, never memory, and is removed.
constexpr auto kWatchEvery = std::chrono::milliseconds(5);

// The reasons curl's check returns; none is 0, which run_watched takes as keep going.
enum class End { none, stopped, too_big, stalled, timed_out };

std::uint64_t size_now(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // A file that curl has not created yet counts as 0 bytes.
  return ec ? 0 : std::uint64_t(size);
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

std::u16string byte_size_text(std::uint64_t bytes) {
  const unsigned long long b = bytes;
  // The largest unit that divides exactly is used: 1572864 bytes is not a whole number of MiB and
  // gives "1536 KiB", and 0 gives "0 bytes".
  if (b >= (1ull << 30) && b % (1ull << 30) == 0) return format(u"%llu GiB", b >> 30);
  if (b >= (1ull << 20) && b % (1ull << 20) == 0) return format(u"%llu MiB", b >> 20);
  if (b >= (1ull << 10) && b % (1ull << 10) == 0) return format(u"%llu KiB", b >> 10);
  return format(u"%llu bytes", b);
}

std::u16string too_big_text(std::uint64_t max_bytes) {
  return format(u"the download is larger than its limit of %ls, so it was stopped", byte_size_text(max_bytes));
}

std::u16string stalled_text(int seconds) {
  return format(u"the download stalled: less than %ls a second arrived for %d second%ls, so it was stopped",
                byte_size_text(kStallBytesPerSecond), seconds, seconds == 1 ? u"" : u"s");
}

int run_watched(const std::filesystem::path& program, const ProcessArgs& args,
                const std::filesystem::path& working_dir, const LineCallback& on_line,
                const std::function<int()>& check, int* why, std::u16string* start_error) {
  *why = 0;
  ChildProcess child;
  if (!spawn_with_pipe(program, args, working_dir, &child, start_error)) return kJobNotStarted;
  std::atomic<bool> end_now{false};
  std::atomic<bool> finished{false};
  std::atomic<int> reason{0};
  std::thread watcher;
  try {
    watcher = std::thread([&] {
      // check runs only on this thread, so the state it captures needs no lock; the reason is
      // stored before end_now is raised.
      while (!finished.load()) {
        if (const int r = check(); r != 0) {
          reason.store(r);
          end_now.store(true);
          return;
        }
        std::this_thread::sleep_for(kWatchEvery);
      }
    });
  } catch (const std::system_error& e) {
    // Unwatched, no limit would hold: the child does not run on.
    end_child_tree(child);
    *start_error = u"cannot watch " + path_text(program) + u": " + utf8_to_wide(e.what());
    return kJobNotStarted;
  }
  const LineCallback drop = [](const std::u16string&) {};
  // An empty on_line is replaced by drop, so follow_child always has something to call; end_now is
  // the watcher's only way to end the child.
  const int code = follow_child(child, on_line ? on_line : drop, end_now);
  // The watcher sees finished within one sleep and exits; reason is read only after the join.
  finished.store(true);
  watcher.join();
  child.close();
  *why = reason.load();
  return code;
}

std::u16string answer_too_big_text(std::u16string_view who, std::uint64_t max_bytes) {
  return format(u"%ls answer is larger than its limit of %ls, so it was not read", who, byte_size_text(max_bytes));
}

CappedResult run_capped_curl(const CappedCurl& run, const LineCallback& on_line, const std::atomic<bool>* stop) {
  CappedResult result;
  const bool limited = run.time_limit_ms > 0;
  const Clock::time_point deadline = limited ? Clock::now() + std::chrono::milliseconds(run.time_limit_ms)
                                             : Clock::time_point::max();
  // The stall window: it starts again whenever the floor's worth of bytes
  // has arrived since its start. Only the watch thread touches it.
  const bool watch_stall = run.stall_seconds > 0;
  // Headway is 1024 bytes a second over the whole window: with 30 seconds, the file must grow by
  // 30720 bytes within 30 seconds of the window's start.
  const std::uint64_t headway = kStallBytesPerSecond * std::uint64_t(watch_stall ? run.stall_seconds : 0);
  const auto stall_after = std::chrono::seconds(watch_stall ? run.stall_seconds : 0);
  Clock::time_point window_start = Clock::now();
  std::uint64_t window_bytes = 0;
  auto check = [&]() -> int {
    // When several reasons hold at once, a stop outranks the cap, the cap outranks a stall, and a
    // stall outranks the deadline.
    if (stop && stop->load()) return int(End::stopped);
    const std::uint64_t size = size_now(run.file);
    if (size > run.max_bytes) return int(End::too_big);
    const Clock::time_point now = Clock::now();
    if (watch_stall) {
      // A shrink resets the byte mark but not the clock, so a restart earns no fresh time.
      if (size < window_bytes) {
        window_bytes = size;  // curl began again (a retry empties the file)
      } else if (size - window_bytes >= headway) {
        window_bytes = size;
        window_start = now;
      } else if (now - window_start >= stall_after) {
        return int(End::stalled);
      }
    }
    if (limited && now >= deadline) return int(End::timed_out);
    return 0;
  };
  int why = 0;
  int code = run_watched(run.curl, run.args, run.working_dir, on_line, check, &why, &result.error);
  // A start failure returns with the start error set and no flag set.
  if (code == kJobNotStarted && !result.error.empty()) {
    result.code = code;
    remove_quietly(run.file);
    return result;
  }
  switch (End(why)) {
    case End::stopped:
      result.stopped = true;
      // A stop maps to kJobCancelled, whatever curl reported.
      code = kJobCancelled;
      break;
    case End::timed_out:
      result.timed_out = true;
      code = 1;
      break;
    case End::too_big:
      result.too_big = true;
      break;
    case End::stalled:
      result.stalled = true;
      code = kDownloadStalled;
      result.error = stalled_text(run.stall_seconds);
      break;
    case End::none:
      // curl itself stopped at an announced length, or it ended before the
      // watch saw the last bytes.
      result.too_big = code == kDownloadTooBig || (code == 0 && size_now(run.file) > run.max_bytes);
      break;
  }
  if (result.too_big) {
    code = kDownloadTooBig;
    result.error = too_big_text(run.max_bytes);
  }
  result.code = code;
  // Any non-zero code, including a stop or the time limit, removes the partial file.
  if (code != 0) remove_quietly(run.file);
  return result;
}

int run_capped_curl(Job& job, const CappedCurl& run, std::u16string_view prefix) {
  // A job that is already cancelled starts no curl.
  if (job.is_cancelled()) return kJobCancelled;
  const CappedResult r =
      run_capped_curl(run, [&job](const std::u16string& line) { job.log(line); }, &job.cancelled);
  if (job.is_cancelled()) return kJobCancelled;
  // Only the limit texts get the prefix; a start error is logged as it is, and a timeout or a
  // plain curl failure logs nothing here.
  if (r.too_big || r.stalled) {
    job.log(std::u16string(prefix) + r.error + u"\n");
  } else if (!r.error.empty()) {
    job.log(r.error + u"\n");
  }
  return r.code;
}

bool capped_curl_answer(const std::filesystem::path& curl, ProcessArgs args, std::uint64_t max_bytes,
                        int time_limit_ms, std::string* answer, int* code) {
  // Shared by every call in the process; together with the process id, it gives each call its own
  // file name.
  static std::atomic<unsigned long long> counter{0};
  // Starts as a failure, so every early return reports a non-zero status.
  if (code) *code = 1;
  const fs::path temp = private_temp_dir();
  if (temp.empty()) return false;
  const fs::path file =
      temp / to_path(format(u"answer-%u-%llu.part", current_pid(), counter.fetch_add(1) + 1));
  // A leftover file with the same name is removed before curl writes.
  remove_quietly(file);
  args.items.push_back(u"-o");
  args.items.push_back(file);
  // Runs with no working folder, the caller's time limit, the default stall rule and curl's lines
  // dropped.
  const CappedResult r = run_capped_curl({curl, std::move(args), file, max_bytes, {}, time_limit_ms}, {});
  if (code) *code = r.code;
  if (r.code != 0) return false;
  std::string bytes;
  // curl makes no file for an empty body.
  if (!read_file_bytes(file, &bytes)) bytes.clear();
  remove_quietly(file);
  // The cap is checked again on the bytes actually read.
  if (bytes.size() > max_bytes) return false;
  // A null answer still reports success, without keeping the body.
  if (answer) *answer = std::move(bytes);
  return true;
}

}  // namespace kvl
