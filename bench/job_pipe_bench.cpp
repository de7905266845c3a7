// How fast a child's output reaches a job's line callback: a child writes
// 100 MB as about a million lines through kvl::Job::run_process to a counting
// callback. The anchor is `cat` reading the same bytes from the same child into
// /dev/null, which does nothing per line. The program is its own child
// ("--write BYTES LINE_LENGTH").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"

namespace {

// 100 MiB is 104,857,600 bytes; at 100 bytes a line that is 1,048,576 lines, the "about a million"
// the callback should count.
constexpr long long kBytes = 100LL * 1024 * 1024;
constexpr int kLineLength = 100;
constexpr int kRounds = 3;

// Child side: builds one line of length-1 'k's plus a newline, repeats it into a block of at least
// 64 KiB (656 lines, 65,600 bytes), then writes whole blocks until the remainder is shorter.
// Returns 1 on a short write or failed flush, so the parent sees a nonzero exit.
int write_lines(long long total, int length) {
  std::string line(size_t(length - 1), 'k');
  line.push_back('\n');
  std::string block;
  while (block.size() < (1u << 16)) block += line;
  while (total > 0) {
    // The last write is cut to what is left. 104,857,600 bytes is 1,598 blocks plus 28,800 bytes,
    // which is 288 whole lines.
    size_t n = total < (long long)block.size() ? size_t(total) : block.size();
    if (std::fwrite(block.data(), 1, n, stdout) != n) return 1;
    total -= (long long)n;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

double seconds_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Times one task that runs this program as its child, from start until the finish callback fires.
// Counts UTF-16 units and callback calls, and returns -1 if the job's status is nonzero.
double job_seconds(const std::u16string& self, long long* units, long long* pieces) {
  kvl::Job job;
  std::promise<int> done;
  *units = 0;
  *pieces = 0;
  std::vector<kvl::Task> tasks;
  tasks.push_back({u"", [&](kvl::Job& j) {
                     return j.run_process(self, {u"--write", kvl::format(u"%lld", kBytes), kvl::format(u"%d", kLineLength)},
                                          {});
                   }});
  auto begin = std::chrono::steady_clock::now();
  job.start(std::move(tasks), [&](const std::u16string& piece) { *units += (long long)piece.size(); ++*pieces; },
            nullptr, nullptr, [&](int status) { done.set_value(status); });
  // Blocks until the finish callback sets the status, so the timing covers process start, all
  // output and every line callback.
  int status = done.get_future().get();
  double s = seconds_since(begin);
  // Called after the time is taken, so stopping the job is not counted.
  job.stop();
  return status == 0 ? s : -1;
}

// Wraps the path in single quotes and turns each ' into '\'' so a path with spaces or quotes stays
// one shell word.
double cat_seconds(const std::string& self) {
  std::string quoted = "'";
  for (char c : self) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string command = quoted + " --write " + std::to_string(kBytes) + " " + std::to_string(kLineLength) +
                        " | cat > /dev/null";
  auto begin = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double s = seconds_since(begin);
  return rc == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: the exit status of write_lines becomes the process's exit status.
  if (argc == 4 && std::string(argv[1]) == "--write") return write_lines(std::atoll(argv[2]), std::atoi(argv[3]));

  const std::u16string self = kvl::path_text(kvl::module_path());
  double best_job = 1e9, best_cat = 1e9;
  long long units = 0, pieces = 0;
  // Each round runs both once and keeps the minimum of each. The units and pieces printed are from
  // the last round.
  for (int round = 0; round < kRounds; ++round) {
    double j = job_seconds(self, &units, &pieces);
    double c = cat_seconds(kvl::wide_to_utf8(self));
    if (j < 0 || c < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    if (j < best_job) best_job = j;
    if (c < best_cat) best_cat = c;
  }
  const double mb = double(kBytes) / (1024.0 * 1024.0);
  std::printf("child writes %.0f MB as %lld lines of %d bytes (best of %d)\n", mb, pieces, kLineLength, kRounds);
  std::printf("  kvl::Job -> line callback : %8.1f MB/s  (%lld UTF-16 units counted)\n", mb / best_job, units);
  std::printf("  cat -> /dev/null          : %8.1f MB/s\n", mb / best_cat);
  // This is the job's rate over cat's rate. For example, a job taking 2 s against cat's 0.5 s
  // prints 0.25.
  std::printf("  job / cat                 : %8.2f\n", best_cat / best_job);
  return 0;
}
