// The build-tools package: one zip per launcher release, downloaded, checked
// against its SHA-256, unpacked beside the launcher and marked current with
// ".kvl-tools" in the tools folder; and the questions whether it is offered,
// how big it is and whether the installed tools are current.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.h"

namespace kvl {

// Where the package comes from and goes. default_tools_package() holds the
// build's values; tests hand in their own server and folders.
struct ToolsPackage {
  std::u16string url;
  std::u16string sha256;               // expected, 64 lower-case hex digits
  std::filesystem::path archive;       // in the private temporary folder
  std::u16string archive_error;        // why there is no archive path, if so
  std::filesystem::path unpack_dir;    // the launcher's folder
  std::filesystem::path tools;         // the tools folder, which holds the marker
};

ToolsPackage default_tools_package();

// Download, checksum, unpack, locate: four steps, never an empty list.
std::vector<Task> tools_package_tasks();
std::vector<Task> tools_package_tasks(const ToolsPackage& package);

// The Windows bundle is not offered on other systems; the code still builds.
bool tools_package_supported();
std::u16string tools_package_size_text();

// 1 when known tool files are present but the marker is not current (tools of
// another package, to be replaced); 0 otherwise.
int tools_package_state();
int tools_package_state(const std::filesystem::path& tools, std::u16string_view expected);

bool tools_marker_current(std::u16string_view marker, std::u16string_view expected);
std::u16string read_tools_marker(const std::filesystem::path& folder);
std::u16string tools_marker_text();
bool tools_present(const std::filesystem::path& folder);

// On false *error (never null) says why; a digest that differs also removes
// the file.
bool verify_sha256(const std::filesystem::path& file, const std::u16string& expected, std::u16string* error);

// The unpack step: 0, the unpacker's own code, 127 without one, 130 cancelled.
int unpack_tools_package(Job& job, const std::filesystem::path& archive);
int unpack_tools_package(Job& job, const ToolsPackage& package);

// "--fetch-tools": the four steps without a window into the log file.
int fetch_tools_to_log(const std::filesystem::path& log_file);
int fetch_tools_to_log(const std::filesystem::path& log_file, const ToolsPackage& package);

}  // namespace kvl
