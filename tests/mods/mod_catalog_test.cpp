// mods.json: where it is found, how each entry is read, the error texts.
#include "mods/mod_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The position is counted in characters from 1: `{"mods":[]}` takes 11, the blank is the 12th, so
// the stray x is reported at 13. Trailing blanks, CR, LF and tab are accepted, and a leading
// U+FEFF is skipped before parsing. With "mods" given twice, the first value (7) is the one
// judged, so the later list does not rescue the file.
TEST(ModCatalog, ErrorTextsAndPositions) {
  struct Case {
    std::u16string text;
    std::u16string error;
  } cases[] = {
      {u"{\"mods\":[]} x", u"mods.json: the file holds more than one JSON value at character 13"},
      {u"{\"mods\":[]}", u""},
      {u"{\"mods\":[]} \r\n\t", u""},
      {u"[]", u"mods.json: there is no \"mods\" list"},
      {u"{\"mods\":{}}", u"mods.json: there is no \"mods\" list"},
      {u"{\"other\":[]}", u"mods.json: there is no \"mods\" list"},
      {u"{\"mods\":7, \"mods\":[]}", u"mods.json: there is no \"mods\" list"},
      {u"\uFEFF", u"mods.json: the file ends before its JSON does at character 1"},
      {u"\uFEFF{\"mods\":[]}", u""},
  };
  for (const Case& c : cases) {
    // Seeding the error with text shows that every call overwrites it, clearing it on success
    // instead of leaving an earlier message behind.
    std::u16string error = u"stale";
    // Each case yields an empty catalog, including the valid ones, because an empty "mods" list
    // holds no entries.
    EXPECT_TRUE(parse_mods_json(c.text, &error).empty());
    // Both sides are compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(wide_to_utf8(error), wide_to_utf8(c.error)) << wide_to_utf8(c.text);
  }
}

TEST(ModCatalog, EntriesFollowTheTable) {
  const std::u16string text = uR"({"mods":[
    7, "x", {"id":"   ","disc_id":"GKVEQZ"},
    {"id":" ab ","disc_id":"GKVEQZ","version":2,"kind":"PATCH"},
    {"id":"named","name":"","disc_id":["", 7, "GKVEQZ"],"kind":" patch","release":"owner/repo"},
    {"id":"empty-disc","disc_id":""},
    {"id":"comma","disc_id":"GKVEQZ,GKWEQZ","name":"Comma","name":"Second",
     "release":{"owner":"o","repo":"r","asset":"a.zip","file":"f.xdelta","extra":1},
     "url":"https://example.org/m.zip","folder":"inner","sha256":"ABC"}
  ]})";
  std::u16string error;
  const std::vector<CatalogEntry> catalog = parse_mods_json(text, &error);
  EXPECT_TRUE(error.empty());
  // Three entries survive: 7 and "x" are not objects, the id of blanks trims to nothing, and
  // "empty-disc" lists no disc.
  ASSERT_EQ(catalog.size(), 3u);

  // Blanks around the id are trimmed, the id stands in for a missing name, a numeric version
  // becomes empty, and "PATCH" counts as a patch whatever its letter case.
  EXPECT_EQ(catalog[0].id, u"ab");
  EXPECT_EQ(catalog[0].name, u"ab");
  EXPECT_EQ(catalog[0].version, u"");
  EXPECT_TRUE(catalog[0].is_patch);

  // An explicit empty name is kept, not replaced by the id. A disc_id list keeps only its
  // non-empty strings. " patch" with a leading blank is not a patch, and a release given as one
  // string fills neither owner nor repo.
  EXPECT_EQ(catalog[1].name, u"");
  EXPECT_EQ(catalog[1].disc_ids, std::vector<std::u16string>{u"GKVEQZ"});
  EXPECT_FALSE(catalog[1].is_patch);
  EXPECT_TRUE(catalog[1].owner.empty() && catalog[1].repo.empty() && catalog[1].asset.empty());

  // The first of two "name" keys wins. A disc_id string is not split at commas, so neither half
  // matches. The release object's unknown key is ignored.
  const CatalogEntry& c = catalog[2];
  EXPECT_EQ(c.name, u"Comma");
  EXPECT_EQ(c.disc_ids, std::vector<std::u16string>{u"GKVEQZ,GKWEQZ"});
  EXPECT_FALSE(c.lists_disc(u"GKVEQZ"));
  EXPECT_FALSE(c.lists_disc(u"GKWEQZ"));
  EXPECT_EQ(c.owner, u"o");
  EXPECT_EQ(c.repo, u"r");
  EXPECT_EQ(c.asset, u"a.zip");
  EXPECT_EQ(c.file, u"f.xdelta");
  EXPECT_EQ(c.url, u"https://example.org/m.zip");
  EXPECT_EQ(c.folder, u"inner");
  EXPECT_EQ(c.sha256, u"ABC");
}

// Letter case is ignored but blanks are not trimmed, so a stored " GKVEQZ" matches neither
// spelling.
TEST(ModCatalog, DiscTestIgnoresCaseButNotBlanks) {
  CatalogEntry e;
  e.disc_ids = {u"GKVEQZ"};
  EXPECT_TRUE(e.lists_disc(u"gkveqz"));
  EXPECT_TRUE(e.lists_disc(u"GKVEQZ"));
  e.disc_ids = {u" GKVEQZ"};
  EXPECT_FALSE(e.lists_disc(u"GKVEQZ"));
  EXPECT_FALSE(e.lists_disc(u"gkveqz"));
}

// An id becomes a folder that a download deletes and rewrites, and that the
// folder scan must find again: it never skips one the catalog takes.
TEST(ModCatalog, OnlyPlainIdsAreTakenAndTheOthersAreNamed) {
  // Only "My Mod_1.2-x" is kept. Blanks, underscores, dots and hyphens may sit inside an id, but
  // ".." and ".", separators, a drive prefix, a line break and a leading dot ("..x", ".hidden")
  // all drop the entry.
  const std::u16string text = uR"({"mods":[
    {"id":"..","disc_id":"G"}, {"id":".","disc_id":"G"}, {"id":"../../home","disc_id":"G"},
    {"id":"a/b","disc_id":"G"}, {"id":"c:\\x","disc_id":"G"}, {"id":"line\nbreak","disc_id":"G"},
    {"id":"My Mod_1.2-x","disc_id":"G"}, {"id":"..x","disc_id":"G"}, {"id":".hidden","disc_id":"G"}
  ]})";
  std::vector<std::u16string> dropped;
  // The error pointer may be null here; dropped gets one message per left-out entry, in the file's
  // order.
  const std::vector<CatalogEntry> catalog = parse_mods_json(text, nullptr, &dropped);
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog[0].id, u"My Mod_1.2-x");
  ASSERT_EQ(dropped.size(), 8u);
  EXPECT_EQ(dropped[0], u"mods.json: the entry \"..\" is left out: an id must be one plain name");
  // The line break inside the id is shown as "?" in the message.
  EXPECT_EQ(dropped[5], u"mods.json: the entry \"line?break\" is left out: an id must be one plain name");
  EXPECT_EQ(dropped[7], u"mods.json: the entry \".hidden\" is left out: an id must be one plain name");
}

// Rows are found by id and patches saved by name: the first entry keeps an
// id, and the first patch a file name (letter case and the characters a file
// name cannot hold aside); the later ones are named and left out.
TEST(ModCatalog, ALaterEntryWithATakenIdOrPatchFileNameIsLeftOut) {
  // The ":" and "?" in these names become "_", and letter case is ignored, so remix2 and remix3
  // clash with remix. remix3 shares disc "g" with G, while remix4 lists only H and finds no
  // earlier patch there. "mod" is kept because it is not a patch, and the second "dup" is dropped
  // for its id even though it is not a patch either.
  const std::u16string text = uR"({"mods":[
    {"id":"dup","kind":"patch","disc_id":"G"}, {"id":"dup","disc_id":"G"},
    {"id":"remix","name":"Skarn: Remix","kind":"patch","disc_id":"G"},
    {"id":"remix2","name":"Skarn_ Remix","kind":"patch","disc_id":"G"},
    {"id":"remix3","name":"SKARN? REMIX","kind":"patch","disc_id":["H","g"]},
    {"id":"remix4","name":"Skarn: Remix","kind":"patch","disc_id":"H"},
    {"id":"mod","name":"Skarn: Remix","disc_id":"G"}
  ]})";
  std::vector<std::u16string> dropped;
  const std::vector<CatalogEntry> catalog = parse_mods_json(text, nullptr, &dropped);
  ASSERT_EQ(catalog.size(), 4u);
  EXPECT_TRUE(catalog[0].is_patch);
  EXPECT_EQ(catalog[1].id, u"remix");
  EXPECT_EQ(catalog[2].id, u"remix4");  // another disc's: another project's folder
  EXPECT_EQ(catalog[3].id, u"mod");     // a mod is no patch file
  // A file-name message names the earlier entry that it clashes with.
  EXPECT_EQ(dropped, (std::vector<std::u16string>{
                         u"mods.json: the entry \"dup\" is left out: an entry before it has that id",
                         u"mods.json: the entry \"remix2\" is left out: its patch file would have the name of the "
                         u"patch file of \"remix\"",
                         u"mods.json: the entry \"remix3\" is left out: its patch file would have the name of the "
                         u"patch file of \"remix\""}));
}

TEST(ModCatalog, ReadingReportsMissingAndEmptyFiles) {
  test::TempDir dir;
  std::u16string error;
  // An empty path, an empty file and a missing file each leave an empty catalog; the last two give
  // the same text.
  EXPECT_TRUE(read_mods_json({}, &error).empty());
  EXPECT_EQ(error, u"no mods.json beside the launcher");
  EXPECT_TRUE(read_mods_json(dir.write("mods.json", ""), &error).empty());
  EXPECT_EQ(error, u"mods.json could not be read");
  EXPECT_TRUE(read_mods_json(dir / "missing.json", &error).empty());
  EXPECT_EQ(error, u"mods.json could not be read");
  // A good read clears the error left by the call before it.
  dir.write("good.json", R"({"mods":[{"id":"a","disc_id":"G"}]})");
  EXPECT_EQ(read_mods_json(dir / "good.json", &error).size(), 1u);
  EXPECT_TRUE(error.empty());
}

// The search stops at the launcher folder's parent: a file planted higher up
// is never read.
TEST(ModCatalog, FoundBesideTheLauncherOrOneFolderUpOnly) {
  // Precedence, as traced below: an explicit folder first, then launcher/mods.json,
  // launcher/launcher/mods.json, parent/mods.json and finally parent/launcher/mods.json; nothing
  // higher up is searched.
  test::TempDir dir;
  const fs::path top = dir.path(), parent = top / "parent", launcher = parent / "bin";
  fs::create_directories(launcher);
  EXPECT_EQ(find_mods_json({}, launcher), fs::path());

  // The content "{}" does not matter here; only where the file lies is tested.
  dir.write("mods.json", "{}");  // two folders up
  EXPECT_EQ(find_mods_json({}, launcher), fs::path());

  dir.write("parent/launcher/mods.json", "{}");
  EXPECT_EQ(find_mods_json({}, launcher), parent / "launcher" / "mods.json");
  dir.write("parent/mods.json", "{}");
  EXPECT_EQ(find_mods_json({}, launcher), parent / "mods.json");

  dir.write("parent/bin/launcher/mods.json", "{}");
  EXPECT_EQ(find_mods_json({}, launcher), launcher / "launcher" / "mods.json");
  // A folder named mods.json is skipped, and the next candidate is returned.
  fs::create_directories(launcher / "mods.json");  // a folder is passed over
  EXPECT_EQ(find_mods_json({}, launcher), launcher / "launcher" / "mods.json");
  fs::remove(launcher / "mods.json");
  dir.write("parent/bin/mods.json", "{}");
  EXPECT_EQ(find_mods_json({}, launcher), launcher / "mods.json");

  dir.write("share/mods.json", "{}");
  // The explicit folder wins even though launcher/mods.json exists.
  EXPECT_EQ(find_mods_json(top / "share", launcher), top / "share" / "mods.json");
}

}  // namespace
}  // namespace kvl
