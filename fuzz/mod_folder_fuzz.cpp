// libFuzzer target for mod.txt and the scan of a mods folder: the input is a
// mod.txt, the mod folder's name, a few file names for its disc/ tree and a
// link the tree may hold, all written into a scratch mods folder and scanned
// as the Mods page scans it. Beyond "no crash, no sanitizer report" it checks
// what the manifests written from a scan rely on: every disc file listed is a
// file below the mod's disc folder, with no control character, no ".." and no
// leading "/"; every Gecko file is a safe relative path; the list is sorted; and the
// heap held stays within a bound tied to the input.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "fuzz/scratch_dir.h"
#include "mods/mod_folders.h"

using kvl::fuzz::check;
namespace fs = std::filesystem;

namespace {

// A name the file system takes as one component: no "/" and no NUL.
std::string component(std::string name) {
  std::erase_if(name, [](char c) { return c == '/' || c == '\0'; });
  if (name.empty() || name == "." || name == "..") name = "x";
  return name.substr(0, 200);
}

// A path below disc/ as the file system takes it: components joined by "/".
fs::path below(const std::string& text) {
  fs::path path;
  std::string part;
  for (char c : text + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      path /= component(part);
      part.clear();
    }
  }
  return path.empty() ? fs::path("x") : path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string mod_txt = input.ConsumeRandomLengthString(2048);
  const std::string folder_name = component(input.ConsumeRandomLengthString(64));
  std::vector<fs::path> files(input.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (fs::path& f : files) f = below(input.ConsumeRandomLengthString(128));
  const bool with_link = input.ConsumeBool();
  const std::string link_target = input.ConsumeRandomLengthString(64);
  const bool with_gecko_txt = input.ConsumeBool();

  const fs::path mods = kvl::fuzz::scratch_dir() / "mods";
  std::error_code ec;
  fs::remove_all(mods, ec);
  const fs::path folder = mods / folder_name;
  fs::create_directories(folder / "disc", ec);
  kvl::fuzz::put_file(folder / "mod.txt", mod_txt);
  if (with_gecko_txt) kvl::fuzz::put_file(folder / "gecko.txt", "$Code\n04000000 00000000\n");
  for (const fs::path& f : files) kvl::fuzz::put_file(folder / "disc" / f, "data");
  kvl::fuzz::put_file(mods / "outside.bin", "outside");
  if (with_link) fs::create_symlink(link_target.find('\0') == std::string::npos ? link_target : "x",
                                    folder / "disc" / "link.bin", ec);

  kvl::fuzz::AllocBound bound((std::size_t{4} << 20) + 512 * size);
  kvl::ModInfo parsed;
  const bool named = kvl::parse_mod_txt(kvl::utf8_to_wide(mod_txt), &parsed);
  for (const std::u16string& id : parsed.disc_ids) check(!id.empty() && kvl::trim(id) == id);

  std::vector<std::u16string> skipped;
  const std::vector<kvl::ModInfo> found = kvl::scan_mod_folders(mods, &skipped);
  check(found.size() <= 1);
  if (found.empty()) return 0;
  check(named);
  const kvl::ModInfo& mod = found.front();
  const fs::path disc = fs::canonical(folder / "disc", ec);
  for (std::size_t i = 0; i < mod.files.size(); ++i) {
    const std::u16string& f = mod.files[i];
    if (i > 0) check(mod.files[i - 1] <= f);
    // "C:" is a plain name here, so is_safe_relative_path's drive test does
    // not apply to what the scan lists.
    check(!f.empty() && f.front() != u'/' && !kvl::has_control_character(f));
    for (const std::u16string& part : kvl::split(f, u'/')) check(part != u"..");
    const fs::path real = fs::weakly_canonical(disc / kvl::to_path(f), ec);
    const fs::path rel = real.lexically_relative(disc);
    check(!rel.empty() && *rel.begin() != "..");
  }
  for (const std::u16string& g : mod.gecko) check(kvl::is_safe_relative_path(g));
  return 0;
}
