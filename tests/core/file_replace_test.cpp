// Placing new files and folders: a name is taken only when free, folders
// swap in one step, and what a killed process left is removed or put back.
#include "core/file_replace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Above any default pid_max, so no process has it.
constexpr const char* kGone = "4194305";

// A new file reaches a free name whole, never one that is taken (an empty
// file aside, when the caller allows), and leaves nothing beside the names.
void takes_only_free_names(const fs::path& src, const fs::path& folder) {
  test::write_bytes(src, "new bytes");
  test::write_bytes(folder / "taken.bin", "the player's");
  test::write_bytes(folder / "empty.bin", "");
  std::u16string error;
  bool taken = false;
  EXPECT_TRUE(place_new_file(src, folder / "free.bin", false, &error, &taken)) << wide_to_utf8(error);
  EXPECT_EQ(test::read_bytes(folder / "free.bin"), "new bytes");
  EXPECT_FALSE(place_new_file(src, folder / "taken.bin", true, &error, &taken));
  EXPECT_TRUE(taken);
  EXPECT_EQ(error, path_text(folder / "taken.bin") + u": a file of that name is already there");
  EXPECT_EQ(test::read_bytes(folder / "taken.bin"), "the player's");
  EXPECT_FALSE(place_new_file(src, folder / "empty.bin", false, &error, &taken));
  EXPECT_TRUE(taken);
  EXPECT_EQ(test::read_bytes(folder / "empty.bin"), "");
  EXPECT_TRUE(place_new_file(src, folder / "empty.bin", true, &error, &taken)) << wide_to_utf8(error);
  EXPECT_EQ(test::read_bytes(folder / "empty.bin"), "new bytes");
  // Nothing is left beside the names.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(entry.path().filename().native().front(), '.') << entry.path();
  }
}

TEST(FileReplace, ANewFileTakesOnlyAFreeName) {
  test::ScratchDir dir;
  takes_only_free_names(dir / "in" / "src.bin", dir / "out");
}

// Where the file system refuses hard links, and renameat2's no-replace too.
TEST(FileReplace, ANewFileTakesOnlyAFreeNameWithoutHardLinks) {
  struct Restore {
    ~Restore() { set_name_claims_refused(false, false); }
  } restore;
  for (const bool no_replace_too : {false, true}) {
    SCOPED_TRACE(no_replace_too ? "nor a rename that refuses to replace" : "no hard links");
    test::ScratchDir dir;
    set_name_claims_refused(true, no_replace_too);
    takes_only_free_names(dir / "in" / "src.bin", dir / "out");
  }
}

// The first of these programs found in the system's folders; empty when none.
fs::path system_program(const char* name) {
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const fs::path p = fs::path(folder) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

bool run_ok(const char* program, const ProcessArgs& args, std::string* out) {
  const fs::path found = system_program(program);
  int code = -1;
  return !found.empty() && run_capture(found, args, out, &code, 30000) && code == 0;
}

// A small FAT or exFAT file system mounted for one test, where this machine
// has the tools and lets the test mount: the kernel's vfat or exfat over a
// loop device, else exfat-fuse. `at` stays empty when none can be had.
class DiskWithoutHardLinks {
 public:
  explicit DiskWithoutHardLinks(const fs::path& base) {
    const fs::path image = base / "disk.img", mounted = base / "disk";
    fs::create_directories(mounted);
    test::write_bytes(image, "");
    fs::resize_file(image, 16u << 20);
    std::string out;
    if (run_ok("mkfs.vfat", {image}, &out) &&
        run_ok("mount", {u"-o", u"loop", u"-t", u"vfat", image, mounted}, &out)) {
      at = mounted;
      return;
    }
    if (!run_ok("mkfs.exfat", {image}, &out)) {
      why = "neither mkfs.vfat nor mkfs.exfat works here";
      return;
    }
    if (run_ok("mount", {u"-o", u"loop", u"-t", u"exfat", image, mounted}, &out)) {
      at = mounted;
      return;
    }
    if (!run_ok("losetup", {u"-f", u"--show", image}, &out)) {
      why = "no loop device here: " + out;
      return;
    }
    device_ = trim(utf8_to_wide(out));
    if (run_ok("mount.exfat-fuse", {device_, mounted}, &out)) {
      at = mounted;
    } else {
      why = "neither the kernel nor FUSE mounts FAT or exFAT here";
    }
  }
  ~DiskWithoutHardLinks() {
    std::string out;
    if (!at.empty()) run_ok("umount", {at}, &out);
    if (!device_.empty()) run_ok("losetup", {u"-d", device_}, &out);
  }
  DiskWithoutHardLinks(const DiskWithoutHardLinks&) = delete;
  DiskWithoutHardLinks& operator=(const DiskWithoutHardLinks&) = delete;

  fs::path at;
  std::string why;

 private:
  std::u16string device_;
};

// FAT and exFAT refuse link(2): a download onto a USB stick or a shared
// games drive still reaches its name, and still never over another file.
TEST(FileReplace, ANewFileTakesOnlyAFreeNameOnFatAndExfat) {
  test::ScratchDir dir;
  DiskWithoutHardLinks disk(dir.path());
  if (disk.at.empty()) GTEST_SKIP() << disk.why;
  takes_only_free_names(dir / "src.bin", disk.at / "patches");
}

TEST(FileReplace, FoldersSwapAndAKilledProcessesTemporariesAreTidied) {
  test::ScratchDir dir;
  dir.write("a/new.txt", "new");
  dir.write("b/old.txt", "old");
  std::u16string error;
  ASSERT_TRUE(exchange_paths(dir / "a", dir / "b", &error)) << wide_to_utf8(error);
  EXPECT_TRUE(fs::exists(dir / "b/new.txt"));
  EXPECT_TRUE(fs::exists(dir / "a/old.txt"));

  // A swap cut short moved "m" aside: it goes back. Other temporaries of a
  // process that is gone go; this process's stay.
  dir.write(std::string(".m.kvl-old-") + kGone + "/mod.txt", "old version");
  dir.write(std::string(".m.kvl-new-") + kGone + "/mod.txt", "half a copy");
  dir.write(std::string(".p.xdelta.kvl-part-") + kGone, "cut");
  dir.write(std::string(".q.kvl-old-") + kGone + "/x", "q aside");
  dir.write("q/x", "q whole");
  const fs::path mine = temporary_beside(dir / "r.xdelta", "part");
  dir.write(mine.filename().string(), "being written");
  remove_stale_temporaries(dir.path());
  EXPECT_EQ(test::read_bytes(dir / "m/mod.txt"), "old version");
  EXPECT_EQ(test::read_bytes(dir / "q/x"), "q whole");
  EXPECT_TRUE(fs::exists(mine));
  int dotted = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) dotted += entry.path().filename().native()[0] == '.';
  EXPECT_EQ(dotted, 1);
}

}  // namespace
}  // namespace kvl
