// Mod folders: mod.txt forms, disc trees, code files, links and hostile names.
#include "mods/mod_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::u16string>;

// A text with no key=value line is rejected: comments, blank lines and a line without "=". Keys
// are trimmed and ignore case, and a later name replaces an earlier one. The value keeps
// everything after the first "=", including "#". disc_id splits at commas, drops empty pieces and
// adds up across lines. An empty gecko value and a line with an empty key add nothing.
TEST(ModTxt, LinesKeysAndValues) {
  ModInfo info;
  EXPECT_FALSE(parse_mod_txt(u"# name = x\n\n   \n", &info));
  EXPECT_FALSE(parse_mod_txt(u"name x\n", &info));
  EXPECT_FALSE(parse_mod_txt(u"x", nullptr));

  ASSERT_TRUE(parse_mod_txt(u"NAME=One\r\n  Name = Two \r\ndescription = a = b # c\r\n"
                            u"disc_id = GKVEQZ, GKWEQZ,,\ndisc_id=G3\ngecko = a.txt\ngecko=\n=v\n",
                            &info));
  EXPECT_EQ(info.name, u"Two");
  EXPECT_EQ(info.description, u"a = b # c");
  EXPECT_EQ(info.disc_ids, (Ids{u"GKVEQZ", u"GKWEQZ", u"G3"}));
  EXPECT_EQ(info.gecko, Ids{u"a.txt"});

  // An empty later name still replaces an earlier one. The disc_ids check below proves that each
  // call resets info rather than adding to the previous result.
  ASSERT_TRUE(parse_mod_txt(u"name=x\nname=\ndisc_id=G\n", &info));
  EXPECT_EQ(info.name, u"");
  ASSERT_TRUE(parse_mod_txt(u"name=only\n", &info));
  EXPECT_TRUE(info.disc_ids.empty());
}

// Empty paths, any ".." part (with "/" or "\\"), rooted paths, a leading backslash and "C:" are
// rejected; "./" and ".." inside a name are accepted.
TEST(ModTxt, SafeRelativePaths) {
  struct Case {
    std::u16string path;
    bool safe;
  } cases[] = {{u"", false},          {u"a/b", true},        {u"a/../b", false},   {u"..", false},
               {u"./a.txt", true},     {u"/etc/x", false},    {u"\\x", false},      {u"C:x", false},
               {u"a\\..\\b", false},   {u"a..b/c", true}};
  for (const Case& c : cases) EXPECT_EQ(is_safe_relative_path(c.path), c.safe);
}

class ModFolders : public testing::Test {
 protected:
  void mod(const std::string& folder, const std::string& mod_txt) { dir_.write("mods/" + folder + "/mod.txt", mod_txt); }
  test::TempDir dir_;
  fs::path mods_ = dir_ / "mods";
};

// Kept folders have a mod.txt with at least one key line, so ".hidden", "comments", "nomodtxt" and
// the plain file are left out. Alpha loses its two rejected gecko paths. beta's files are relative
// to disc/, in character-code order ("A" and "Z" before "d"). beta falls back to gecko.txt because
// it has no gecko line.
TEST_F(ModFolders, OrderValidityFilesAndCodeFiles) {
  mod("beta", "disc_id=GKVEQZ\n");
  mod("Alpha", "name=The Alpha\ngecko=codes/one.txt\ngecko=../x.txt\ngecko=/abs.txt\ngecko=./two.txt\n");
  mod(".hidden", "name=x\n");
  mod("comments", "# only\n\n");
  fs::create_directories(mods_ / "nomodtxt");
  dir_.write("mods/beta/disc/A.bin", "a");
  dir_.write("mods/beta/disc/data/b.bin", "b");
  dir_.write("mods/beta/disc/Z.bin", "z");
  dir_.write("mods/beta/gecko.txt", "");
  dir_.write("mods/gamma/mod.txt", "name=g\ngecko=../up.txt\n");
  dir_.write("mods/gamma/gecko.txt", "");
  dir_.write("mods/not-a-folder", "");

  const std::vector<ModInfo> mods = scan_mod_folders(mods_);
  ASSERT_EQ(mods.size(), 3u);
  EXPECT_EQ(mods[0].id, u"Alpha");
  EXPECT_EQ(mods[0].name, u"The Alpha");
  EXPECT_EQ(mods[0].folder, mods_ / "Alpha");
  EXPECT_TRUE(mods[0].files.empty());
  EXPECT_EQ(mods[0].gecko, (Ids{u"codes/one.txt", u"./two.txt"}));

  EXPECT_EQ(mods[1].id, u"beta");
  EXPECT_EQ(mods[1].name, u"beta");
  EXPECT_EQ(mods[1].files, (Ids{u"A.bin", u"Z.bin", u"data/b.bin"}));
  EXPECT_EQ(mods[1].gecko, Ids{u"gecko.txt"});

  EXPECT_EQ(mods[2].id, u"gamma");
  // A gecko line that is rejected still counts as a gecko line, so gamma gets no gecko.txt
  // fallback.
  EXPECT_TRUE(mods[2].gecko.empty());  // the only named file is unsafe; gecko.txt is not used

  // A folder that is missing, or a path that is a file, yields no mods.
  EXPECT_TRUE(scan_mod_folders(dir_ / "missing").empty());
  EXPECT_TRUE(scan_mod_folders(dir_ / "mods/not-a-folder").empty());
}

// A name with a line break would forge a line of mods.manifest; links out of
// the disc tree would serve files from elsewhere.
TEST_F(ModFolders, HostileNamesAndLinksStayOut) {
  // Both links, to a file and to a folder, stay out of files. Two entries are reported; the first
  // is prefixed by the mod's name.
  mod("m", "name=M\ndisc_id=G\n");
  dir_.write("mods/m/disc/ok.bin", "x");
  dir_.write("mods/m/disc/bad\nline.bin", "x");
  dir_.write("mods/m/disc/tab\tname.bin", "x");
  dir_.write("outside/secret.bin", "s");
  dir_.write("outside/sub/deep.bin", "s");
  fs::create_symlink(dir_ / "outside/secret.bin", mods_ / "m/disc/link.bin");
  fs::create_symlink(dir_ / "outside/sub", mods_ / "m/disc/linkdir");

  std::vector<std::u16string> skipped;
  const std::vector<ModInfo> mods = scan_mod_folders(mods_, &skipped);
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].files, Ids{u"ok.bin"});
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].substr(0, 3), u"M: ");
  EXPECT_NE(skipped[0].find(u"control character"), std::u16string::npos);
}

// Found by the fuzzer: a file name that is not UTF-8 was listed under its
// decoded text, which names no file on disk.
TEST_F(ModFolders, NamesThatAreNotUtf8StayOut) {
  mod("m", "name=M\n");
  dir_.write("mods/m/disc/ok.bin", "x");
  // The lone byte 0xE9 is not valid UTF-8.
  dir_.write("mods/m/disc/caf\xE9.bin", "x");
  std::vector<std::u16string> skipped;
  const std::vector<ModInfo> mods = scan_mod_folders(mods_, &skipped);
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].files, Ids{u"ok.bin"});
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find(u"not UTF-8"), std::u16string::npos);
}

// With no disc ids nothing is listed; the stored lowercase id still matches the uppercase query.
TEST(ModInfoDisc, ListsDiscIgnoringCase) {
  ModInfo info;
  EXPECT_FALSE(info.lists_disc(u"G"));
  info.disc_ids = {u"gkveqz"};
  EXPECT_TRUE(info.lists_disc(u"GKVEQZ"));
  EXPECT_FALSE(info.lists_disc(u"GKWEQZ"));
}

}  // namespace
}  // namespace kvl
