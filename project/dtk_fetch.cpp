// curl writes to "dtk.part" beside the target and the file is renamed into
// place only after curl succeeded (and its digest matched, when the build
// gives one): every build runs dtk, so a cut or foreign file must never sit
// where the next lookup would take it.
#include "project/dtk_fetch.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "core/digest.h"
#include "core/file_copy.h"
#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/capped_download.h"
#include "project/curl_args.h"
#include "project/tool_path.h"

namespace kvl {
namespace {

constexpr char16_t dtk_version[] = u"v1.8.4";

// dtk is a few MiB; anything far bigger is not dtk.
constexpr std::uint64_t dtk_max_bytes = 128u << 20;

#if defined(_WIN32)
constexpr char16_t dtk_asset[] = u"dtk-windows-x86_64.exe";
#elif defined(__aarch64__)
constexpr char16_t dtk_asset[] = u"dtk-linux-aarch64";
#else
constexpr char16_t dtk_asset[] = u"dtk-linux-x86_64";
#endif

void remove_quietly(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

// How a program file of this system begins.
#if defined(_WIN32)
constexpr std::string_view program_magic = "MZ";
#else
constexpr std::string_view program_magic = "\x7f" "ELF";
#endif

// A download that curl calls complete may still be no dtk: a captive portal
// or a broken mirror answers 200 with nothing, or with a page. Kept, it would
// be taken by every later build and fail there, so it is refused here.
bool is_program_download(Job& job, const std::filesystem::path& file) {
  FileReader in;
  std::uint64_t size = 0;
  // curl makes no file at all for an answer without a body.
  if (!in.open(file, nullptr) || !in.size(&size) || size == 0) {
    job.log(u"[launcher] the downloaded dtk is empty, so it was removed\n");
    return false;
  }
  std::uint8_t head[program_magic.size()] = {};
  std::size_t got = 0;
  std::u16string error;
  if (!in.read_at(0, head, &got, &error)) {
    job.log(u"[launcher] " + error + u"\n");
    return false;
  }
  if (got != program_magic.size() || !std::equal(program_magic.begin(), program_magic.end(), head)) {
    job.log(u"[launcher] the downloaded dtk is not a program for this system, so it was removed\n");
    return false;
  }
  return true;
}

// An empty dtk left by an earlier launcher (which kept empty downloads) must
// not stop the fetch that replaces it.
bool holds_something(const std::filesystem::path& file) { return file_size_or_zero(file) > 0; }

// One attempt into one folder; true with the file in place.
bool fetch_into(Job& job, const DtkSource& source, const std::filesystem::path& curl,
                const std::filesystem::path& target) {
  std::filesystem::path partial = target;
  partial += ".part";
  const std::u16string partial_text = path_text(partial);
  job.log(u"$ curl -fsSL " + source.url + u" -o " + partial_text + u"\n");
  std::vector<ProcessArg> args{u"-fsSL", u"--retry", u"2", u"--connect-timeout", u"15"};
  for (std::u16string& guard : curl_guard_args(dtk_max_bytes)) args.push_back(std::move(guard));
  args.insert(args.end(), {u"-o", partial, u"--url", source.url});
  // A server that goes silent once connected would otherwise hold the build
  // until it hangs up: the download's stall rule ends it.
  CappedCurl run{curl, std::move(args), partial, dtk_max_bytes};
  run.stall_seconds = source.stall_seconds;
  int code = run_capped_curl(job, run, u"[launcher] ");
  if (code != 0) {
    remove_quietly(partial);
    return false;
  }
  if (!is_program_download(job, partial)) {
    remove_quietly(partial);
    return false;
  }
  if (!source.sha256.empty()) {
    std::u16string error;
    std::u16string actual = sha256_file(partial, &error);
    if (actual != to_lower(source.sha256)) {
      job.log(u"[launcher] " +
              (actual.empty() ? error : format(u"dtk hashes to %ls, not %ls", actual, source.sha256)) + u"\n");
      remove_quietly(partial);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::permissions(partial,
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    job.log(u"[launcher] cannot put dtk in place: " + utf8_to_wide(ec.message()) + u"\n");
    remove_quietly(partial);
    return false;
  }
  return true;
}

}  // namespace

std::u16string dtk_download_url() {
  return utf8_to_wide(build::dtk_release_base) + dtk_version + u"/" + dtk_asset;
}

DtkSource default_dtk_source() {
  DtkSource source;
  source.url = dtk_download_url();
  source.releases_page = utf8_to_wide(build::dtk_releases_page);
  source.sha256 = utf8_to_wide(build::dtk_sha256);
  source.folders = {tools_dir() / "dtk", config_dir() / "tools" / "dtk"};
  return source;
}

std::filesystem::path ensure_dtk(Job& job, std::u16string* error) {
  return ensure_dtk(job, default_dtk_source(), error);
}

std::filesystem::path find_dtk() { return find_dtk(default_dtk_source()); }

std::filesystem::path find_dtk(const DtkSource& source) {
  const std::u16string name = tool_file_name(u"dtk");
  if (std::filesystem::path found = find_tool_if(name, holds_something); !found.empty()) return found;
  // The folders the fetch may have put it in, the per-user one included,
  // which is not on the tool PATH.
  for (const std::filesystem::path& folder : source.folders) {
    const std::filesystem::path file = folder / to_path(name);
    if (is_executable_file(file) && holds_something(file)) return file;
  }
  return {};
}

std::filesystem::path ensure_dtk(Job& job, const DtkSource& source, std::u16string* error) {
  const std::u16string name = tool_file_name(u"dtk");
  if (std::filesystem::path found = find_dtk(source); !found.empty()) return found;
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) {
    if (error) *error = u"curl was not found, and the launcher uses it to fetch dtk";
    return {};
  }
  if (!is_download_url(source.url)) {
    if (error) *error = u"the dtk address is not an https address; install dtk from " + source.releases_page;
    return {};
  }
  job.log(format(u"[launcher] fetching dtk %ls\n", dtk_version));
  for (const std::filesystem::path& folder : source.folders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) continue;
    const std::filesystem::path target = folder / to_path(name);
    if (!fetch_into(job, source, curl, target)) continue;
    job.log(u"[launcher] dtk is in " + path_text(target) + u"\n");
    refresh_tool_environment();
    return target;
  }
  if (error) *error = u"the download did not work; install dtk from " + source.releases_page;
  return {};
}

namespace {

int fetch_step(Job& job, const DtkSource& source) {
  std::u16string error;
  if (!ensure_dtk(job, source, &error).empty()) return 0;
  job.log(error + u"\n");
  return 1;
}

}  // namespace

int fetch_dtk_to_log(const std::filesystem::path& log_file) {
  std::vector<Task> tasks;
  tasks.push_back({u"Fetching dtk…", [](Job& job) { return fetch_step(job, default_dtk_source()); }});
  return run_tasks_to_log(std::move(tasks), log_file);
}

int fetch_dtk_to_log(const std::filesystem::path& log_file, const DtkSource& source) {
  std::vector<Task> tasks;
  tasks.push_back({u"Fetching dtk…", [source](Job& job) { return fetch_step(job, source); }});
  return run_tasks_to_log(std::move(tasks), log_file);
}

}  // namespace kvl
