// One curl run held to a size cap and kept moving as the bytes arrive. curl
// honours --max-filesize only when the server announces a length (Debian 12's
// 7.88 reads an unannounced body whole), so the file curl writes is watched
// and curl's whole process tree is ended as soon as it passes the cap, or as
// soon as it stalls. Every curl the launcher runs on an outside address goes
// through here; the callers still add curl_guard_args, which stops an
// announced oversize body at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process.h"

namespace kvl {

class Job;

// curl's own status for "Maximum file size exceeded", also given when the
// launcher ended curl at the cap.
inline constexpr int kDownloadTooBig = 63;
// curl's own status for "Operation too slow", also given when the launcher
// ended a stalled download.
inline constexpr int kDownloadStalled = 28;

// The one rule for a download that makes no headway: less than
// kStallBytesPerSecond a second over kStallSeconds, counted from the last time
// it made that much, ends it. A server that trickles a byte a second would
// otherwise hold a job as long as it likes; every real connection is far
// above the floor.
inline constexpr int kStallSeconds = 30;
inline constexpr std::uint64_t kStallBytesPerSecond = 1024;

struct CappedCurl {
  CappedCurl(std::filesystem::path program, ProcessArgs arguments, std::filesystem::path output,
             std::uint64_t cap, std::filesystem::path folder = {}, int limit_ms = 0)
      : curl(std::move(program)), args(std::move(arguments)), file(std::move(output)), max_bytes(cap),
        working_dir(std::move(folder)), time_limit_ms(limit_ms) {}

  std::filesystem::path curl;         // the program's full path
  ProcessArgs args;                   // all of curl's arguments, the output file and address included
  std::filesystem::path file;         // where those arguments make curl write the body
  std::uint64_t max_bytes = 0;
  std::filesystem::path working_dir;  // empty: the launcher's own
  int time_limit_ms = 0;              // a bound over curl's own limits; 0: none
  int stall_seconds = kStallSeconds;  // tests shorten it; 0: no stall rule
};

struct CappedResult {
  int code = 1;            // curl's status; kJobNotStarted, kDownloadTooBig, kDownloadStalled, or 1 at
                           // the time limit
  bool too_big = false;    // passed the cap: `error` names the limit
  bool stalled = false;    // made no headway: `error` says so
  bool stopped = false;    // the stop flag ended it
  bool timed_out = false;
  std::u16string error;    // the start error or the limit text
};

// Runs the program to its end as a job runs its children, with a watch: every
// few milliseconds `check` is asked, and its first non-zero answer ends the
// child's whole tree and is stored in *why (0 when nothing ended it). Returns
// the exit status, or kJobNotStarted with *start_error set.
int run_watched(const std::filesystem::path& program, const ProcessArgs& args,
                const std::filesystem::path& working_dir, const LineCallback& on_line,
                const std::function<int()>& check, int* why, std::u16string* start_error);

// "1 GiB", "4 MiB", "64 KiB" or "N bytes".
std::u16string byte_size_text(std::uint64_t bytes);
// "the download is larger than its limit of 4 MiB, so it was stopped"
std::u16string too_big_text(std::uint64_t max_bytes);
// "the download stalled: less than 1 KiB a second arrived for 30 seconds, so
// it was stopped"
std::u16string stalled_text(int seconds);

// Runs curl to its end, its output lines (only errors with -sS) handed to
// on_line, or dropped when it is empty. A stop flag that turns true ends the
// tree. The file is removed whenever the result is not a success.
CappedResult run_capped_curl(const CappedCurl& run, const LineCallback& on_line,
                             const std::atomic<bool>* stop = nullptr);

// In a job step: curl's lines go to the job's output. Returns 0, curl's own
// status, kJobNotStarted (the reason logged), kJobCancelled, kDownloadTooBig
// after the line `prefix` + too_big_text, or kDownloadStalled after the line
// `prefix` + stalled_text.
int run_capped_curl(Job& job, const CappedCurl& run, std::u16string_view prefix);

// "GitHub's answer is larger than its limit of 4 MiB, so it was not read"
std::u16string answer_too_big_text(std::u16string_view who, std::uint64_t max_bytes);

// An answer read into memory: curl's body goes to a file in the private
// temporary folder (appended to `args` as "-o" file) held to the cap, and is
// read only when curl ended with 0 within it. curl's own lines go nowhere.
// False when curl did not run, failed, or passed the cap; *code gets its status.
bool capped_curl_answer(const std::filesystem::path& curl, ProcessArgs args, std::uint64_t max_bytes,
                        int time_limit_ms, std::string* answer, int* code = nullptr);

}  // namespace kvl
