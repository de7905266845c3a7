// Putting a downloaded mod in place: names from outside kept inside their
// folders, and a mod's copy that takes only folders and regular files.
#include "mods/mod_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

TEST(ModInstall, NamesFromOutside) {
  for (const char16_t* ok : {u"mod", u"Pack-1.0/inner", u"./a"}) EXPECT_TRUE(is_safe_member_path(ok));
  for (const char16_t* bad : {u"", u"..", u"a/../../b", u"/etc", u"\\x", u"C:\\x", u"a\nb"}) {
    EXPECT_FALSE(is_safe_member_path(bad));
  }
  EXPECT_EQ(safe_file_name(u"Pack-../../x:y*?\"<>|\t.xdelta"), u"Pack-.._.._x_y_______.xdelta");
  EXPECT_EQ(safe_file_name(u".."), u"_");
  EXPECT_EQ(safe_file_name(u""), u"_");

  EXPECT_TRUE(lies_directly_in("/p/mods/a", "/p/mods"));
  EXPECT_TRUE(lies_directly_in("/p/mods/a", "/p/mods/"));
  EXPECT_FALSE(lies_directly_in("/p/mods/../a", "/p/mods"));
  EXPECT_FALSE(lies_directly_in("/p/mods/a/b", "/p/mods"));
  EXPECT_FALSE(lies_directly_in("/p/mods/..", "/p/mods"));
  EXPECT_FALSE(lies_directly_in("/p/mods", "/p/mods"));
}

TEST(ModInstall, FindingTheModAndThePatch) {
  test::TempDir dir;
  dir.write("s/one/two/first/mod.txt", "");
  dir.write("s/one/Wanted/mod.txt", "");
  dir.write("s/x/y/z/VANILLA.xdelta", "p");
  EXPECT_EQ(find_mod_source(dir / "s", u"wanted"), dir / "s/one/Wanted");
  const auto any = find_mod_source(dir / "s", u"none");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->filename() == "first" || any->filename() == "Wanted");
  dir.write("s/mod.txt", "");
  EXPECT_EQ(find_mod_source(dir / "s", u"wanted"), dir / "s");
  EXPECT_EQ(find_file_named(dir / "s", u"vanilla.XDELTA"), dir / "s/x/y/z/VANILLA.xdelta");
  EXPECT_FALSE(find_file_named(dir / "s", u"other.xdelta"));

  // A link is never taken for the mod or the patch.
  dir.write("elsewhere/m/mod.txt", "");
  dir.write("elsewhere/p.xdelta", "");
  fs::create_directories(dir / "t");
  fs::create_directory_symlink(dir / "elsewhere/m", dir / "t/m");
  fs::create_symlink(dir / "elsewhere/p.xdelta", dir / "t/p.xdelta");
  EXPECT_FALSE(find_mod_source(dir / "t", u"m"));
  EXPECT_FALSE(find_file_named(dir / "t", u"p.xdelta"));
}

TEST(ModInstall, TheCopyTakesFoldersAndRegularFilesOnly) {
  test::TempDir dir;
  dir.write("src/mod.txt", "m");
  dir.write("src/disc/files/a.bin", "a");
  fs::create_directories(dir / "src/empty");
  dir.write("outside/secret", "s");
  fs::create_symlink(dir / "outside/secret", dir / "src/link");
  fs::create_directory_symlink("/", dir / "src/disc/root");
  ASSERT_EQ(::mkfifo((dir / "src/fifo").c_str(), 0600), 0);
  std::u16string error;
  ASSERT_TRUE(copy_mod_tree(dir / "src", dir / "dest", &error)) << std::string(error.begin(), error.end());
  EXPECT_EQ(test::read_bytes(dir / "dest/disc/files/a.bin"), "a");
  EXPECT_TRUE(fs::is_directory(dir / "dest/empty"));
  std::error_code ec;
  for (const char* gone : {"dest/link", "dest/disc/root", "dest/fifo"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / gone, ec))) << gone;
  }
  // A file where a folder must go is a failure with the system's words.
  dir.write("dest2/disc", "in the way");
  EXPECT_FALSE(copy_mod_tree(dir / "src", dir / "dest2", &error));
  EXPECT_FALSE(error.empty());
}

// The new tree takes the mod's name, over the old version or where there
// was none. When the name was taken meanwhile (another launcher, the
// player), the failure names the system's reason, not the success of the
// tidy that follows it, and the new tree is removed.
TEST(ModInstall, TheNewTreeTakesTheModsName) {
  test::TempDir dir;
  dir.write("mods/.m.new/mod.txt", "new");
  std::u16string error;
  ASSERT_TRUE(put_tree_in_place(dir / "mods/.m.new", dir / "mods/m", false, &error));
  dir.write("mods/.m.new/mod.txt", "newer");
  ASSERT_TRUE(put_tree_in_place(dir / "mods/.m.new", dir / "mods/m", true, &error));
  EXPECT_EQ(test::read_bytes(dir / "mods/m/mod.txt"), "newer");
  EXPECT_FALSE(fs::exists(dir / "mods/.m.new"));

  dir.write("mods/.m.new/mod.txt", "newest");
  EXPECT_FALSE(put_tree_in_place(dir / "mods/.m.new", dir / "mods/m", false, &error));
  EXPECT_EQ(error, u"Directory not empty");
  EXPECT_EQ(test::read_bytes(dir / "mods/m/mod.txt"), "newer");
  EXPECT_FALSE(fs::exists(dir / "mods/.m.new"));
}

}  // namespace
}  // namespace kvl
