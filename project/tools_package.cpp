// The archive waits in the per-user private temporary folder between the
// steps, not at a fixed name in the shared one, where another local user
// could swap it between the checksum and the unpacking. It is unpacked as
// every download is (bsdtar, else tar, else python's zipfile); none of them
// is given an option that would let a member path be absolute or climb out
// with "..".
#include "project/tools_package.h"

#include <system_error>

#include "core/digest.h"
#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/archive_unpack.h"
#include "project/http_download.h"
#include "project/tool_path.h"

namespace kvl {
namespace {

constexpr char tools_marker_name[] = ".kvl-tools";
constexpr unsigned long long package_megabytes = 158;

// Files whose presence shows that a tools folder holds installed tools.
const char* const known_tool_files[] = {
    "cmake/bin/cmake.exe", "cmake/bin/cmake", "ninja/ninja.exe", "ninja/ninja",
    "mingw64/bin/g++.exe", "zig", "python/python.exe",
};

void remove_quietly(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

int download_step(Job& job, const ToolsPackage& package) {
  job.log(format(u"[launcher] %ls\n", package.url));
  if (package.archive.empty()) {
    job.log(package.archive_error + u"\n");
    return 1;
  }
  std::u16string error;
  if (!http_download(job, package.url, package.archive, &error)) {
    job.log(error + u"\n");
    return job.is_cancelled() ? kJobCancelled : 1;
  }
  job.progress(100);
  return 0;
}

int checksum_step(Job& job, const ToolsPackage& package) {
  std::u16string error;
  if (!verify_sha256(package.archive, package.sha256, &error)) {
    job.log(error + u"\n");
    return 1;
  }
  job.log(u"[launcher] the checksum matches\n");
  return 0;
}

int locate_step(Job& job) {
  refresh_tool_environment();
  job.log(u"[launcher] the tools are in place\n");
  return 0;
}

}  // namespace

ToolsPackage default_tools_package() {
  ToolsPackage package;
  std::u16string version = u"v";
  version += utf8_to_wide(build::version);
  package.url = utf8_to_wide(build::launcher_release_base) + version + u"/KazvelLauncher-tools-windows-x64-" +
                version + u".zip";
  package.sha256 = utf8_to_wide(build::tools_sha256);
  std::filesystem::path temp = private_temp_dir(&package.archive_error);
  if (!temp.empty()) package.archive = temp / "KazvelLauncher-tools.zip";
  package.unpack_dir = launcher_dir();
  package.tools = tools_dir();
  return package;
}

std::vector<Task> tools_package_tasks() { return tools_package_tasks(default_tools_package()); }

std::vector<Task> tools_package_tasks(const ToolsPackage& package) {
  std::vector<Task> tasks;
  tasks.push_back({u"Downloading the build tools…", [package](Job& job) { return download_step(job, package); }});
  tasks.push_back({u"Checking the download…", [package](Job& job) { return checksum_step(job, package); }});
  tasks.push_back({u"Unpacking the build tools…", [package](Job& job) { return unpack_tools_package(job, package); }});
  tasks.push_back({u"Looking for the tools…", [](Job& job) { return locate_step(job); }});
  return tasks;
}

bool tools_package_supported() {
#if defined(_WIN32)
  return true;
#else
  return false;
#endif
}

std::u16string tools_package_size_text() { return format(u"%llu MB", package_megabytes); }

bool tools_marker_current(std::u16string_view marker, std::u16string_view expected) {
  if (expected.empty()) return true;
  if (marker == u"bundled") return true;
  if (marker.empty()) return false;
  return to_lower(std::u16string(marker)) == to_lower(std::u16string(expected));
}

std::u16string read_tools_marker(const std::filesystem::path& folder) {
  const std::filesystem::path marker = folder / tools_marker_name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(marker, ec)) return {};
  return trim(read_file(marker));
}

std::u16string tools_marker_text() { return read_tools_marker(tools_dir()); }

bool tools_present(const std::filesystem::path& folder) {
  for (const char* file : known_tool_files) {
    std::error_code ec;
    if (std::filesystem::exists(folder / file, ec)) return true;
  }
  return false;
}

int tools_package_state() { return tools_package_state(tools_dir(), utf8_to_wide(build::tools_sha256)); }

int tools_package_state(const std::filesystem::path& tools, std::u16string_view expected) {
  if (tools_marker_current(read_tools_marker(tools), expected)) return 0;
  return tools_present(tools) ? 1 : 0;
}

bool verify_sha256(const std::filesystem::path& file, const std::u16string& expected, std::u16string* error) {
  std::u16string actual = sha256_file(file, error);
  if (actual.empty()) return false;
  if (actual == expected) return true;
  *error = format(u"the archive hashes to %ls, not %ls", actual, expected);
  remove_quietly(file);
  return false;
}

int unpack_tools_package(Job& job, const std::filesystem::path& archive) {
  ToolsPackage package = default_tools_package();
  package.archive = archive;
  return unpack_tools_package(job, package);
}

int unpack_tools_package(Job& job, const ToolsPackage& package) {
  if (unpack_commands(package.archive, package.unpack_dir).empty()) {
    job.log(u"[launcher] bsdtar was not found; sudo apt install libarchive-tools\n");
    return kJobNotStarted;
  }
  // The destination is the launcher's own folder: a later unpacker (GNU tar
  // cannot read zip) unpacks over it, never into an emptied one. The tools'
  // own output is the report; the step adds no line of its own.
  int code = 0;
  const UnpackOptions options{false, home_dir()};
  if (unpack_archive(package.archive, package.unpack_dir, job, nullptr, options, &code)) {
    code = 0;
    // Not reported when it fails: the state stays 1 and the next build
    // fetches the package again.
    write_file_atomic(package.tools / tools_marker_name, wide_to_utf8(package.sha256));
  }
  remove_quietly(package.archive);
  return code;
}

int fetch_tools_to_log(const std::filesystem::path& log_file) {
  return fetch_tools_to_log(log_file, default_tools_package());
}

int fetch_tools_to_log(const std::filesystem::path& log_file, const ToolsPackage& package) {
  std::vector<Task> tasks = tools_package_tasks(package);
  if (tasks.empty()) return 1;
  return run_tasks_to_log(std::move(tasks), log_file);
}

}  // namespace kvl
