// dtk, the tool the game build runs to split main.dol: found on the tool PATH,
// or fetched once with curl into the first usable folder of the launcher's.
// ensure_dtk runs inside a job step; fetch_dtk_to_log is "--fetch-dtk".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvl {

class Job;

// Where a fetched dtk comes from and may go. The build's own values come from
// default_dtk_source(); tests hand in their own.
struct DtkSource {
  std::u16string url;
  std::u16string releases_page;
  std::u16string sha256;                    // expected, lower-case hex; empty: not checked
  std::vector<std::filesystem::path> folders;  // tried in order; the first is on the tool PATH
  // The download's stall time (kStallSeconds); tests shorten it.
  int stall_seconds = 30;
};

std::u16string dtk_download_url();
// tools/dtk beside the launcher, then <per-user folder>/tools/dtk.
DtkSource default_dtk_source();

// A dtk already on disk: on the tool PATH, else in one of the folders the
// fetch puts it in; an empty file does not count. Empty when there is none.
std::filesystem::path find_dtk();
std::filesystem::path find_dtk(const DtkSource& source);

// The full path of a usable dtk, or empty with *error (when given) saying why.
std::filesystem::path ensure_dtk(Job& job, std::u16string* error = nullptr);
std::filesystem::path ensure_dtk(Job& job, const DtkSource& source, std::u16string* error);

// Runs the one step "Fetching dtk…" without a window; 0 when dtk is there.
int fetch_dtk_to_log(const std::filesystem::path& log_file);
int fetch_dtk_to_log(const std::filesystem::path& log_file, const DtkSource& source);

}  // namespace kvl
