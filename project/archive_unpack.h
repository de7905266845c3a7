// Unpacks a downloaded archive into a folder from inside a job step, with
// outside tools only: bsdtar, then tar, and python's zipfile module for a zip.
// Used by the self-update and by the mods download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/job.h"

namespace kvl {

// One way to unpack: the tool's full path and its arguments (the program
// itself not included).
// Both stay paths and bytes: the destination is often the launcher's own
// folder, whose name need not be UTF-8.
struct ToolCommand {
  std::filesystem::path program;
  ProcessArgs arguments;
};

// The tar programs found on the tool PATH, best first: bsdtar (which also
// reads zip), then tar. Empty when there is none.
std::vector<std::filesystem::path> find_tar_programs();
// The first of find_tar_programs(), or empty.
std::filesystem::path find_system_tar();

// True when the file begins "PK" followed by 3, 5 or 7.
bool is_zip_file(const std::filesystem::path& archive);

// The ways to unpack the archive into dest, best first: bsdtar, tar, and for
// a zip python's zipfile module. Empty when no tool is here.
std::vector<ToolCommand> unpack_commands(const std::filesystem::path& archive, const std::filesystem::path& dest);

// How the tries run. A destination that holds more than the unpack (the
// launcher's own folder) is never emptied: a later try unpacks over what the
// failed one left.
struct UnpackOptions {
  bool empty_between_tries = true;
  std::filesystem::path working_dir;  // empty: the launcher's own
  // bsdtar reads a zip itself and refuses members with ".." or a root; when
  // it has refused one, no later tool tries (python's zipfile would quietly
  // rename those members and unpack the rest).
  bool bsdtar_decides_zip = false;
  // The most the unpacked files may add up to; 0: unpack_limit of the
  // archive's size.
  std::uint64_t max_unpacked = 0;
};

// A bound far above any real archive that still stops a bomb: 100 times the
// archive, at least 16 MiB and at most 8 GiB.
std::uint64_t unpack_limit(std::uint64_t archive_bytes);

// Runs each way to unpack in turn on the job until one exits with 0; the
// destination is emptied and re-created before each later try. A try whose
// files grow past the limit is ended at once and refused, with no further
// try, and the destination emptied (when it may be). False with
// *error (when not null) set otherwise; on success *error is left alone.
// *status (when not null) gets the last try's exit status, 0 on success and
// kJobNotStarted when no tool was found.
bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest, Job& job,
                    std::u16string* error);
bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest, Job& job,
                    std::u16string* error, const UnpackOptions& options, int* status);

}  // namespace kvl
