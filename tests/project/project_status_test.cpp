/*
 * Tests how a Project reads DOL_SHA1, DISC_ID and TITLE from its game's CMakeLists.txt, with
 * fallbacks when a key is missing or malformed. They also cover how Sha1Cache reuses a digest
 * keyed on file size and write time, and which flags status() derives from the files on disk.
 * Fallback digests come from build::dol_sha1_kazvel, so the tests track that build setting instead
 * of a fixed value.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/digest.h"
#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/project.h"
#include "project_test_util.h"

namespace kvl {
namespace {

using test::ProjectTempDir;
using test::put_file;

// Forty lowercase hex digits, the hex length of a SHA-1 digest; cases add or drop one digit around
// it.
const std::string kSha40 = "0123456789abcdef0123456789abcdef01234567";

// Read from the cases: a key counts only when at least one ASCII white space character follows it,
// line ends included, and it may sit inside a longer word, as in SUBTITLE. A key that fails to
// parse does not stop the search; a later copy of it is still tried.
TEST(ProjectStatusKeys, ReadFromCMakeListsWithFallbacks) {
  // Every case that falls back on the digest expects this same value, whatever the game.
  const std::u16string builtin = utf8_to_wide(build::dol_sha1_kazvel);
  struct Case {
    const char* name;
    std::string game;
    std::string text;  // nullptr-like "<none>" means no file
    std::u16string sha, disc, title;
  };
  // DOL_SHA1 keeps the first 40 hex digits, lowered, and falls back with 39. DISC_ID keeps the
  // first eight characters of ten and falls back with three or with a non-letter among them. TITLE
  // needs a closing quote, and an empty quoted title still counts. The disc ID fallback is GKVEQZ
  // for every game here. The title fallback is per game, and a custom game takes the first table
  // title.
  const Case cases[] = {
      {"no file", "bdr3", "<none>", builtin, u"GKVEQZ", u"Kazvel: Brask Dravmora! 3"},
      {"all keys", "bdr3", "DISC_ID G3KJQZ\n  DOL_SHA1 " + kSha40 + "\nTITLE \"Mine\"\n",
       utf8_to_wide(kSha40), u"G3KJQZ", u"Mine"},
      {"digest upper case is lowered", "kazvel", "DOL_SHA1 0123456789ABCDEF0123456789ABCDEF01234567",
       utf8_to_wide(kSha40), u"GKVEQZ", u"Kazvel: Skarnfall"},
      {"41 hex digits give the first 40", "kazvel", "DOL_SHA1 " + kSha40 + "8",
       utf8_to_wide(kSha40), u"GKVEQZ", u"Kazvel: Skarnfall"},
      {"39 hex digits fall back", "kazvel2", "DOL_SHA1 " + kSha40.substr(1), builtin, u"GKVEQZ",
       u"Kazvel: Skarnfall 2"},
      {"ten-letter disc id gives eight", "kazvel", "DISC_ID ABCDEFGHIJ", builtin, u"ABCDEFGH",
       u"Kazvel: Skarnfall"},
      {"three-letter disc id falls back", "kazvel", "DISC_ID ABC\n", builtin, u"GKVEQZ", u"Kazvel: Skarnfall"},
      {"empty title is a title", "bdr4", "TITLE \"\"\n", builtin, u"GKVEQZ", u""},
      {"not anchored: SUBTITLE first", "bdr4", "SUBTITLE \"Sub\"\nTITLE \"Real\"\n", builtin, u"GKVEQZ",
       u"Sub"},
      {"title with UTF-8", "kazvel", "TITLE \"Kazvel \xE2\x80\x94 \xC3\xA9\"", builtin, u"GKVEQZ",
       u"Kazvel \u2014 \u00e9"},
      {"custom game falls back to first title", "custom", "nothing here", builtin, u"GKVEQZ",
       u"Kazvel: Skarnfall"},
      {"any white space, line ends too, after the key", "kazvel",
       "DOL_SHA1\t\r\n\v\f " + kSha40 + "\nDISC_ID\n\nG4KJQZ\nTITLE\n\"Two\nlines\"", utf8_to_wide(kSha40),
       u"G4KJQZ", u"Two\nlines"},
      {"key without white space after it is no key", "kazvel",
       "DOL_SHA1" + kSha40 + "\nDISC_IDG3KJQZ\nTITLE\"x\"", builtin, u"GKVEQZ", u"Kazvel: Skarnfall"},
      {"a key that fails does not hide a later one", "kazvel",
       "DOL_SHA1 xyz\nDOL_SHA1 " + kSha40 + "\nDISC_ID AB-\nDISC_ID G3KJQZ\nTITLE x\nTITLE \"Real\"",
       utf8_to_wide(kSha40), u"G3KJQZ", u"Real"},
      {"inside longer words", "kazvel", "MY_DISC_IDS 12345-\nXTITLE  \"t\"", builtin, u"GKVEQZ", u"t"},
      {"title quote never closed", "bdr3", "TITLE \"open", builtin, u"GKVEQZ", u"Kazvel: Brask Dravmora! 3"},
      {"non-ASCII is neither space nor digit", "kazvel",
       "DOL_SHA1\xC2\xA0" + kSha40 + "\nDISC_ID \xC3\xA9GKVEQZ", builtin, u"GKVEQZ", u"Kazvel: Skarnfall"},
  };
  for (const Case& c : cases) {
    ProjectTempDir root;
    const Project p(root.path(), utf8_to_wide(c.game));
    // The file is written after the Project is built, so the three getters must read it when
    // called.
    if (c.text != "<none>") put_file(p.cmake_lists_path(), c.text);
    EXPECT_EQ(p.expected_dol_sha1(), c.sha) << c.name;
    EXPECT_EQ(p.disc_id(), c.disc) << c.name;
    EXPECT_EQ(p.title(), c.title) << c.name;
  }
}

// A hand-edited or foreign CMakeLists.txt may hold very long runs; reading the
// keys must neither crash nor cut them.
TEST(ProjectStatusKeys, LongRunsAreReadWhole) {
  ProjectTempDir root;
  const Project p(root.path(), u"kazvel");
  const std::string title(200000, 't');
  const std::string blanks(200000, ' ');
  // The title is 200000 letters, and each of the other two keys follows 200000 blanks. The
  // trailing TITLE never closes its quote, so the first title is the one returned.
  put_file(p.cmake_lists_path(), "TITLE \"" + title + "\"\nDOL_SHA1" + blanks + kSha40 + "\nDISC_ID" + blanks +
                                     "G4KJQZ\nTITLE \"" + std::string(200000, 'x'));
  EXPECT_EQ(p.title(), utf8_to_wide(title));
  EXPECT_EQ(p.expected_dol_sha1(), utf8_to_wide(kSha40));
  EXPECT_EQ(p.disc_id(), u"G4KJQZ");
}

// The cache compares only size and last write time, never the content.
TEST(ProjectStatusCache, ReusesDigestUntilSizeOrTimeChanges) {
  ProjectTempDir dir;
  const fs::path file = dir / "main.dol";
  put_file(file, "aaaa");
  Sha1Cache cache;
  const std::u16string first = cache.get(file);
  EXPECT_EQ(first, sha1_file(file));
  EXPECT_TRUE(cache.valid);

  // Same size, same time: the stale cached digest is returned.
  const auto time = fs::last_write_time(file);
  // Same length and restored time: the content changed, but the old digest comes back.
  put_file(file, "bbbb");
  fs::last_write_time(file, time);
  EXPECT_EQ(cache.get(file), first);

  // Another time: recomputed.
  fs::last_write_time(file, time + std::chrono::seconds(5));
  EXPECT_EQ(cache.get(file), sha1_file(file));
  EXPECT_NE(cache.get(file), first);

  // Another size, same time: recomputed.
  const auto time2 = fs::last_write_time(file);
  // One byte longer with the time restored: the size change alone forces a new digest.
  put_file(file, "bbbbb");
  fs::last_write_time(file, time2);
  EXPECT_EQ(cache.get(file), sha1_file(file));

  // A missing file gives empty and keeps the cache.
  EXPECT_EQ(cache.get(dir / "missing"), u"");
  EXPECT_TRUE(cache.valid);
}

// A kazvel project in a fresh root; write_expected replaces its CMakeLists.txt with a single
// DOL_SHA1 line.
class ProjectStatusFlags : public ::testing::Test {
 protected:
  ProjectTempDir root;
  Project project{root.path(), u"kazvel"};
  void write_expected(const std::u16string& digest) {
    put_file(project.cmake_lists_path(), "DOL_SHA1 " + wide_to_utf8(digest) + "\n");
  }
};

// With nothing on disk, the expected digest falls back to the built-in one, and every flag is
// false.
TEST_F(ProjectStatusFlags, NothingThere) {
  const ProjectStatus s = project.status();
  EXPECT_FALSE(s.dol_present);
  EXPECT_FALSE(s.dol_matches);
  EXPECT_EQ(s.actual_sha1, u"");
  EXPECT_EQ(s.expected_sha1, utf8_to_wide(build::dol_sha1_kazvel));
  EXPECT_FALSE(s.built);
  EXPECT_FALSE(s.mods_stale);
}

TEST_F(ProjectStatusFlags, PresentMatchingBuiltAndStale) {
  put_file(project.main_dol_path(), "dol bytes");
  // Nine is the length of "dol bytes", so this matches the digest of the whole file.
  const std::u16string digest = sha1_hex("dol bytes", 9);
  write_expected(u"0000000000000000000000000000000000000001");
  ProjectStatus s = project.status();
  EXPECT_TRUE(s.dol_present);
  EXPECT_FALSE(s.dol_matches);
  EXPECT_EQ(s.actual_sha1, digest);

  // The expected digest written in capitals still matches.
  std::u16string upper = digest;
  // In ASCII, subtracting 32 turns a to f into A to F; digits stay as they are.
  for (char16_t& c : upper) c = (c >= u'a' && c <= u'f') ? c - 32 : c;
  write_expected(upper);
  s = project.status();
  EXPECT_TRUE(s.dol_matches);
  // The expected digest is reported lowered, so it compares equal to the actual one.
  EXPECT_EQ(s.expected_sha1, digest);
  EXPECT_FALSE(s.built);

  // Not built: mods.code alone does not make the mods stale.
  put_file(project.disc_dir() / "mods.code", "code\n");
  EXPECT_FALSE(project.status().mods_stale);

  put_file(project.game_exe_path(), "exe");
  s = project.status();
  EXPECT_TRUE(s.built);
  EXPECT_TRUE(s.mods_stale);  // built, mods.code present, no stamp

  put_file(project.mods_code_stamp_path(), "code\n");
  EXPECT_FALSE(project.status().mods_stale);

  fs::remove(project.disc_dir() / "mods.code");
  EXPECT_TRUE(project.status().mods_stale);  // stamp without mods.code

  fs::remove(project.mods_code_stamp_path());
  EXPECT_FALSE(project.status().mods_stale);  // neither file
}

TEST_F(ProjectStatusFlags, FolderNamedMainDolIsNotPresent) {
  // A folder at the main.dol path does not count as a present DOL.
  fs::create_directories(project.main_dol_path());
  EXPECT_FALSE(project.status().dol_present);
}

}  // namespace
}  // namespace kvl
