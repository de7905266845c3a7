// What moves from the patches folder into a disc's folder, and what stays.
#include "mods/flat_patch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/patch_manifest.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Only a regular file directly in the patches folder moves; a patch kept
// elsewhere, one already in a disc's folder, a link and a file that is not
// there stay as they are, and patch.manifest then still names them.
TEST(FlatPatch, OnlyAFileDirectlyInThePatchesFolderMoves) {
  test::TempDir dir;
  const fs::path patches = dir / "patches", disc = dir / "disc";
  fs::create_directories(disc);
  test::write_bytes(patches / "Remix-1.0.xdelta", "patch");
  test::write_bytes(patches / "GKVEQZ" / "Kept-1.0.xdelta", "patch");
  test::write_bytes(dir / "elsewhere" / "Mine.xdelta", "patch");
  fs::create_symlink(dir / "elsewhere" / "Mine.xdelta", patches / "Linked.xdelta");
  struct Case {
    fs::path file;
    bool moves;
  } cases[] = {
      {patches / "Remix-1.0.xdelta", true},
      {patches / "GKVEQZ" / "Kept-1.0.xdelta", false},
      {dir / "elsewhere" / "Mine.xdelta", false},
      {patches / "Linked.xdelta", false},
      {patches / "Gone.xdelta", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(write_patch_manifest(disc, c.file, {}) || read_patch_delta(disc) == c.file);
    const FlatPatchMove move = move_flat_patch(c.file, patches, u"gkveqz", disc);
    EXPECT_EQ(move.moved, c.moves);
    EXPECT_EQ(move.error, u"");
    const fs::path to = patches / "GKVEQZ" / c.file.filename();
    if (c.moves) {
      EXPECT_EQ(move.to, to);
      EXPECT_EQ(test::read_bytes(to), "patch");
      EXPECT_FALSE(fs::exists(c.file));
      EXPECT_EQ(read_patch_delta(disc), to);
    } else {
      EXPECT_EQ(read_patch_delta(disc), c.file);
    }
  }
  EXPECT_TRUE(fs::is_symlink(patches / "Linked.xdelta"));
  EXPECT_FALSE(fs::exists(patches / "GKVEQZ" / "Linked.xdelta"));
}

}  // namespace
}  // namespace kvl
