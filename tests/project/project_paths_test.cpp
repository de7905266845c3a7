/*
 * Checks how a Project turns a root folder and a requested game name into its paths and its chosen
 * game, and how the free folder tests and game-table lookups answer. Tests that touch the disk lay
 * out folders in a fresh ProjectTempDir through put_file and put_game, so each case starts from an
 * empty tree. The first test needs no disk: "/r" does not exist and the paths are still derived.
 */
#include <gtest/gtest.h>

#include "core/platform.h"
#include "project/project.h"
#include "project_test_util.h"

namespace kvl {
namespace {

using test::ProjectTempDir;
using test::put_file;

// A game folder, as the tests below count one, is a folder under the root that holds a file named
// CMakeLists.txt.
void put_game(const fs::path& root, const std::string& game) { put_file(root / game / "CMakeLists.txt", "x\n"); }

TEST(ProjectPaths, EveryPathOfRootAndGameFolder) {
  // Every path sits below the game folder except the extract script, covers and mods, which sit
  // beside it at the root.
  const Project p(fs::path("/r"), u"bdr4");
  EXPECT_EQ(p.game, u"bdr4");
  EXPECT_EQ(p.game_dir(), fs::path("/r/bdr4"));
  EXPECT_EQ(p.cmake_lists_path(), fs::path("/r/bdr4/CMakeLists.txt"));
  EXPECT_EQ(p.disc_dir(), fs::path("/r/bdr4/rom/disc"));
  EXPECT_EQ(p.main_dol_path(), fs::path("/r/bdr4/rom/disc/sys/main.dol"));
  EXPECT_EQ(p.disc_manifest_path(), fs::path("/r/bdr4/rom/disc/disc.manifest"));
  EXPECT_EQ(p.build_dir(), fs::path("/r/bdr4/build"));
  // The executable is the game name plus the platform's exe_suffix, so the expected value is built
  // the same way.
  EXPECT_EQ(p.game_exe_path(), fs::path("/r/bdr4/build") / to_path(u"bdr4" + exe_suffix()));
  EXPECT_EQ(p.mods_code_stamp_path(), fs::path("/r/bdr4/build/mods-code.stamp"));
  EXPECT_EQ(p.controls_path(), fs::path("/r/bdr4/controls.txt"));
  EXPECT_EQ(p.saves_dir(), fs::path("/r/bdr4/saves"));
  EXPECT_EQ(p.symbols_path(), fs::path("/r/bdr4/analysis/symbols.txt"));
  EXPECT_EQ(p.extract_script_path(), fs::path("/r/tools/extract_disc.py"));
  EXPECT_EQ(p.covers_dir(), fs::path("/r/covers"));
  EXPECT_EQ(p.mods_dir(), fs::path("/r/mods"));
}

TEST(ProjectPaths, GameChoiceRule) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;  // game folders holding CMakeLists.txt
    std::u16string requested;
    std::u16string chosen;
  };
  // Read from the cases: a name whose folder holds CMakeLists.txt is kept, and so is a table name
  // or a custom name when nothing fits on disk. Otherwise the first table game found on disk wins,
  // in table order: with bdr4 and bdr3 present, "custom" gives bdr3. Names match case-sensitively,
  // and an empty or unusable name with no game on disk gives kazvel.
  const Case cases[] = {
      {"table game without folder stays", {"bdr3"}, u"kazvel2", u"kazvel2"},
      {"custom folder with CMakeLists", {"custom", "bdr3"}, u"custom", u"custom"},
      {"custom without CMakeLists, first table game found", {"bdr4", "bdr3"}, u"custom", u"bdr3"},
      {"custom with nothing on disk stays", {}, u"custom", u"custom"},
      {"empty in empty root", {}, u"", u"kazvel"},
      {"empty where only bdr3 exists", {"bdr3"}, u"", u"bdr3"},
      {"capitals are not a table folder", {"KAZVEL"}, u"KAZVEL", u"KAZVEL"},
      {"capitals without folder fall to the table", {"bdr4"}, u"KAZVEL", u"bdr4"},
      // A name from settings.ini that is not one plain folder name is no name.
      {"parent path", {"bdr3"}, u"../outside", u"bdr3"},
      {"nested path", {}, u"a/b", u"kazvel"},
      {"dot-dot", {}, u"..", u"kazvel"},
      {"absolute", {}, u"/etc", u"kazvel"},
      {"backslash", {}, u"a\\b", u"kazvel"},
  };
  for (const Case& c : cases) {
    // A fresh root per case keeps one case's folders from swaying the next.
    ProjectTempDir root;
    for (const std::string& f : c.folders) put_game(root.path(), f);
    EXPECT_EQ(Project(root.path(), c.requested).game, c.chosen) << c.name;
  }
}

TEST(ProjectPaths, UnsafeGameNameNeverLeavesTheRoot) {
  ProjectTempDir root;
  put_file(root / "outside" / "CMakeLists.txt", "x\n");
  // The root is root/inner, so "../outside" would reach a real folder with CMakeLists.txt. The
  // name is refused instead and falls to kazvel, which has no folder, so no sources are found.
  const Project p(root / "inner", u"../outside");
  EXPECT_EQ(p.game, u"kazvel");
  EXPECT_FALSE(p.has_sources());
}

TEST(ProjectPaths, FolderTests) {
  ProjectTempDir root;
  EXPECT_FALSE(is_project_root(root.path()));
  put_file(root / "tools" / "extract_disc.py", "");
  // A file at tools/extract_disc.py alone is not enough; a game folder is needed too.
  EXPECT_FALSE(is_project_root(root.path()));  // no game folder yet
  put_game(root.path(), "kazveleu");
  EXPECT_TRUE(is_project_root(root.path()));   // dolforge is not needed
  EXPECT_FALSE(is_package_folder(root.path()));  // dolforge is
  put_file(root / "dolforge" / "CMakeLists.txt", "");
  EXPECT_TRUE(is_package_folder(root.path()));
  EXPECT_TRUE(has_game_folder(root.path(), u"kazveleu"));
  // Only the exact folder name counts: kazveleu does not give kazvel.
  EXPECT_FALSE(has_game_folder(root.path(), u"kazvel"));

  ProjectTempDir other;
  // A folder under the script's name is not the script, just as a folder named CMakeLists.txt
  // below is no game folder.
  fs::create_directories(other / "tools" / "extract_disc.py");  // a folder, not a file
  put_game(other.path(), "kazvel");
  EXPECT_FALSE(is_project_root(other.path()));
  fs::create_directories(other / "bdr3" / "CMakeLists.txt");
  EXPECT_FALSE(has_game_folder(other.path(), u"bdr3"));
}

// Readiness needs, beyond the sources, every file named in kRecompTables under the game's recomp
// folder and dolforge/CMakeLists.txt. has_sources needs none of them.
TEST(ProjectPaths, ReadyNeedsEveryTableAndDolforge) {
  ProjectTempDir root;
  put_file(root / "tools" / "extract_disc.py", "");
  put_game(root.path(), "kazvel");
  put_file(root / "dolforge" / "CMakeLists.txt", "");
  for (const char16_t* table : kRecompTables) put_file(root / "kazvel" / "recomp" / to_path(table), "");
  const Project p(root.path(), u"kazvel");
  EXPECT_TRUE(p.has_sources());
  EXPECT_TRUE(p.is_ready());
  // Each table is moved aside in turn and put back, so exactly one is missing at a time.
  for (const char16_t* table : kRecompTables) {
    const fs::path file = root / "kazvel" / "recomp" / to_path(table);
    fs::rename(file, file.string() + ".away");
    EXPECT_TRUE(p.has_sources());
    EXPECT_FALSE(p.is_ready()) << file;
    fs::rename(file.string() + ".away", file);
  }
  // With every table back, dropping dolforge alone is enough to end readiness.
  fs::remove(root / "dolforge" / "CMakeLists.txt");
  EXPECT_FALSE(p.is_ready());
}

TEST(ProjectPaths, GameTableLookups) {
  EXPECT_EQ(find_game(u"bdr3").folder, u"bdr3");
  // Unknown, empty and differently-cased names all fall back to the kazvel entry.
  EXPECT_EQ(find_game(u"nothing").folder, u"kazvel");
  EXPECT_EQ(find_game(u"").folder, u"kazvel");
  EXPECT_EQ(find_game(u"KAZVEL2").folder, u"kazvel");
  EXPECT_EQ(default_game_folder(), u"kazvel");
}

}  // namespace
}  // namespace kvl
