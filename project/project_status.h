// Where the chosen game stands: the cached SHA-1 of its extracted main.dol,
// the check of that file against the expected digest, and the flags the main
// page shows. Computed by kvl::Project::check_dol and kvl::Project::status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kvl {

// The last digest computed for one file, kept while its size and last-write
// time stay the same, so repainting the page does not hash main.dol again.
struct Sha1Cache {
  std::filesystem::path file;
  std::u16string digest;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;
  bool valid = false;

  // 40 lower-case hex digits, or empty on any error.
  std::u16string get(const std::filesystem::path& file_path);
};

struct DolCheck {
  bool present = false;
  bool matches = false;
  std::u16string actual;
  std::u16string expected;
};

struct ProjectStatus {
  bool dol_present = false;
  bool dol_matches = false;
  std::u16string actual_sha1;
  std::u16string expected_sha1;
  bool built = false;
  bool mods_stale = false;
};

}  // namespace kvl
