// The folder a disc-sized bench works in: FOLDER from its command line, or a
// fresh one in the private temporary folder, with settings of its own there,
// so the player's settings.ini is never read or written by a bench.
#pragma once

#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"

namespace kvl::bench {

// `base/<prefix>-<pid>`, created, with APPDATA pointing inside it and the
// default settings saved there (no update check); empty, with the reason
// printed, when no folder can be had. Warns when the folder lies in memory,
// where a disc-sized bench measures nothing a player meets.
inline std::filesystem::path open_work_folder(int argc, char** argv, const std::string& prefix) {
  std::filesystem::path base;
  if (argc > 1) {
    base = argv[1];
  } else {
    std::u16string error;
    base = private_temp_dir(&error);
    if (base.empty()) {
      std::printf("no private temporary folder: %s\n", wide_to_utf8(error).c_str());
      return {};
    }
  }
  const std::filesystem::path work = base / (prefix + "-" + std::to_string(current_pid()));
  std::filesystem::create_directories(work);
  struct statfs fsinfo {};
  if (statfs(work.c_str(), &fsinfo) == 0 && fsinfo.f_type == 0x01021994 /* TMPFS_MAGIC */)
    std::printf("warning: %s is in memory (tmpfs); give a folder on disk\n", work.c_str());

  ::setenv("APPDATA", (work / "appdata").c_str(), 1);
  Settings settings;
  settings.check_updates = false;
  save_settings(settings);
  return work;
}

}  // namespace kvl::bench
