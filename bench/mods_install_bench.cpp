// Unpacking and installing a downloaded mod: a 200 MB tar of 5 000 files
// unpacked by the launcher's unpacker and copied into the mods folder,
// beside "bsdtar -xf" plus "cp -r" of the same archive. Goal: under 1.5x.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/best_of.h"
#include "core/job.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "mods/mod_install.h"
#include "project/archive_unpack.h"
#include "project/tool_path.h"

namespace fs = std::filesystem;

namespace {

// True only when run_capture returns true and the tool exited with 0.
bool run(const std::u16string& tool, const std::vector<std::u16string>& args) {
  int code = 1;
  return kvl::run_capture(kvl::find_tool(tool), args, nullptr, &code) && code == 0;
}

}  // namespace

int main() {
  // Both anchor tools are checked before any data is written.
  if (kvl::find_tool(u"bsdtar").empty() || kvl::find_tool(u"cp").empty()) {
    std::printf("bsdtar and cp are needed\n");
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "kvl-install-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(1);
  std::string block(40000, '\0');
  // 5,000 files of 40,000 bytes make 200,000,000 bytes, with 100 files in each of 50 folders.
  for (int i = 0; i < 5000; ++i) {
    for (char& c : block) c = char(random());
    const fs::path file = root / "src/bigmod/disc/files" / std::to_string(i % 50) / (std::to_string(i) + ".bin");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(block.data(), std::streamsize(block.size()));
  }
  std::ofstream(root / "src/bigmod/mod.txt") << "name=Big\ndisc_id=GKVEQZ\n";
  const std::u16string archive = kvl::path_text(root / "bigmod.tar");
  // The archive is made with -C src and ".", so its entries sit under ./bigmod and unpack into a
  // bigmod folder.
  if (!run(u"bsdtar", {u"-cf", archive, u"-C", kvl::path_text(root / "src"), u"."})) return 1;

  std::error_code ec;
  // Each round first removes the previous round's output, so both timings start from an empty
  // folder. The tools' exit codes are not checked here.
  const double peer = kvl::bench::best_ms(3, [&] {
    fs::remove_all(root / "peer", ec);
    fs::create_directories(root / "peer/x");
    run(u"bsdtar", {u"-xf", archive, u"-C", kvl::path_text(root / "peer/x")});
    run(u"cp", {u"-r", kvl::path_text(root / "peer/x/bigmod"), kvl::path_text(root / "peer/mods")});
  });
  bool ok = true;
  // Unpacks into staging, finds the mod folder named bigmod, and copies it into mods/bigmod. ok
  // reflects only the last round.
  const double ours = kvl::bench::best_ms(3, [&] {
    fs::remove_all(root / "ours", ec);
    fs::create_directories(root / "ours/staging");
    kvl::Job job;
    std::u16string error;
    ok = kvl::unpack_archive(root / "bigmod.tar", root / "ours/staging", job, &error);
    const auto src = kvl::find_mod_source(root / "ours/staging", u"bigmod");
    ok = ok && src && kvl::copy_mod_tree(*src, root / "ours/mods/bigmod", &error);
  });
  // The ratio is ours over the anchor: for example, 900 ms against 600 ms prints 1.50, which
  // misses the goal.
  std::printf("unpack + install, 200 MB in 5 000 files: %.0f ms; bsdtar -xf + cp -r: %.0f ms; ratio %.2f (goal < 1.5)%s\n",
              ours, peer, ours / peer, ok ? "" : " (FAILED)");
  // The exit status is 0 either way, and a failed install shows only as "(FAILED)" in the printed
  // line.
  fs::remove_all(root, ec);
  return 0;
}
