// The merged list: catalog, mod folders and patch files, and both choices.
#include "mods/mod_install.h"
#include "mods/mod_list.h"

#include "core/platform.h"
#include "core/text.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::u16string>;

CatalogEntry entry(std::u16string id, std::u16string name, std::vector<std::u16string> discs, bool patch = false) {
  CatalogEntry c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.disc_ids = std::move(discs);
  c.is_patch = patch;
  return c;
}

TEST(ModList, MergesCatalogFoldersAndPatchFiles) {
  test::TempDir dir;
  std::vector<CatalogEntry> catalog = {
      entry(u"other-disc", u"Other", {u"GXXXXX"}),
      entry(u"shared", u"Catalog Name", {u"GKVEQZ"}),
      entry(u"Pack", u"Pack", {u"gkveqz"}, true),
      entry(u"alien", u"Alien", {u"GXXXXX"}, true),
  };
  catalog[1].version = u"1.0";
  catalog[1].author = u"cat";
  dir.write("mods/shared/mod.txt", "name=Folder Name\ndisc_id=GKVEQZ\ndescription=from folder\n");
  dir.write("mods/Pack/mod.txt", "disc_id=GKVEQZ\n");  // a mod row of its own
  dir.write("mods/foreign/mod.txt", "disc_id=GXXXXX\n");
  dir.write("patches/pack-1.0.xdelta", "x");
  dir.write("patches/Pack-2.0.xdelta", "x");
  dir.write("patches/alien.xdelta", "x");
  dir.write("patches/loose.XDELTA", "x");
  dir.write("patches/empty-1.0.xdelta", "");  // no patch: a copy cut short
  dir.write("patches/notes.txt", "");

  const std::vector<ModEntry> rows = scan_mods(catalog, dir / "mods", dir / "patches", u"GKVEQZ");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].id, u"shared");
  EXPECT_EQ(rows[0].name, u"Folder Name");
  EXPECT_EQ(rows[0].version, u"1.0");
  EXPECT_EQ(rows[0].author, u"cat");
  EXPECT_EQ(rows[0].description, u"from folder");
  EXPECT_TRUE(rows[0].local && rows[0].in_catalog);
  EXPECT_EQ(rows[0].catalog_index, 1u);
  EXPECT_EQ(rows[0].info.id, u"shared");

  EXPECT_EQ(rows[1].id, u"Pack");
  EXPECT_TRUE(rows[1].is_patch && rows[1].local);
  EXPECT_EQ(rows[1].patch_file.filename(), "pack-1.0.xdelta");  // sorts after Pack-2.0

  EXPECT_EQ(rows[2].id, u"Pack");
  EXPECT_FALSE(rows[2].is_patch);
  EXPECT_FALSE(rows[2].in_catalog);

  EXPECT_EQ(rows[3].id, u"patch:loose.XDELTA");
  EXPECT_EQ(rows[3].name, u"loose");
  EXPECT_TRUE(rows[3].is_patch && rows[3].local && !rows[3].in_catalog);
}

TEST(ModList, PatchFileMatching) {
  EXPECT_TRUE(patch_file_matches(u"id", u"Foo", "/p/Foo.xdelta"));
  EXPECT_TRUE(patch_file_matches(u"id", u"Foo", "/p/foo-1.2.XDELTA"));
  EXPECT_TRUE(patch_file_matches(u"ID", u"Foo", "/p/id.xdelta"));
  EXPECT_FALSE(patch_file_matches(u"id", u"Foo", "/p/foo2.xdelta"));
  EXPECT_FALSE(patch_file_matches(u"id", u"Foo", "/p/Foo.vcdiff"));
  // The name as the download saves it: what a file name cannot hold is "_".
  const fs::path saved = fs::path("/p") / to_path(patch_file_name(u"Skarn: Remix", u"1.0"));
  EXPECT_EQ(saved.filename(), fs::path("Skarn_ Remix-1.0.xdelta"));
  EXPECT_TRUE(patch_file_matches(u"id", u"Skarn: Remix", saved));
  EXPECT_TRUE(patch_file_matches(u"id", u"A/B?", "/p/a_b_.xdelta"));
}

// A file goes to the entry whose name it holds most of: "Pack" never takes
// "Pack-Lite-…" while "Pack-Lite" is listed, whichever comes first.
TEST(ModList, APatchFileGoesToTheLongestNameThatClaimsIt) {
  test::TempDir dir;
  const std::vector<CatalogEntry> catalog = {entry(u"pack", u"Pack", {u"GKVEQZ"}, true),
                                             entry(u"lite", u"Pack-Lite", {u"GKVEQZ"}, true),
                                             entry(u"pack-lite-x", u"Other", {u"GKVEQZ"}, true)};
  dir.write("patches/Pack-Lite-1.0.xdelta", "x");
  std::vector<ModEntry> rows = scan_mods(catalog, dir / "mods", dir / "patches", u"GKVEQZ");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].local);
  EXPECT_TRUE(rows[1].local);
  EXPECT_EQ(rows[1].patch_file.filename(), "Pack-Lite-1.0.xdelta");
  EXPECT_EQ(claiming_patch_row(rows, "/p/pack-lite-2.0.xdelta"), 1u);
  EXPECT_EQ(claiming_patch_row(rows, "/p/Pack-2.0.xdelta"), 0u);
  EXPECT_EQ(claiming_patch_row(rows, "/p/PACK-LITE-X.xdelta"), 2u);  // its id, whole
  EXPECT_EQ(claiming_patch_row(rows, "/p/Packed.xdelta"), std::string::npos);
}

// The index the scan uses finds the same claimer as a pass over every entry
// would: a whole name before any prefix, the longest prefix, the first of equals.
TEST(ModList, TheClaimIndexFindsTheStrongestClaimer) {
  const std::vector<std::pair<std::u16string, std::u16string>> entries = {
      {u"pack", u"Pack"}, {u"lite", u"Pack-Lite"}, {u"twin", u"PACK"}, {u"pack-lite-2.0", u"Other"},
      {u"colon", u"Skarn: Remix"}, {u"blank", u""}};
  PatchClaimIndex index;
  for (std::size_t i = 0; i < entries.size(); ++i) index.add(i, entries[i].first, entries[i].second);
  for (const char* file : {"Pack.xdelta", "pack-1.0.xdelta", "Pack-Lite-1.0.XDELTA", "pack-lite-2.0.xdelta",
                           "Packed.xdelta", "Pack-Lite.vcdiff", "Skarn_ Remix-1.0.xdelta", "-x.xdelta",
                           "a-b-c.xdelta", "other.xdelta", ".xdelta"}) {
    std::size_t best = std::string::npos, best_claim = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::size_t claim = patch_file_claim(entries[i].first, entries[i].second, fs::path("/p") / file);
      if (claim > best_claim) {
        best = i;
        best_claim = claim;
      }
    }
    EXPECT_EQ(index.owner(fs::path("/p") / file), best) << file;
  }
}

// Region twins share a name. A file in a disc's own folder of the patches
// folder is that disc's twin's, whichever twin comes first in the catalog,
// and never the other's; a file directly in the patches folder (saved there
// before the folders per disc) that both twins claim stands for a twin only
// where it is known to be made from that disc.
TEST(ModList, APatchFileGoesOnlyToAnEntryOfTheDiscItWasMadeFrom) {
  test::TempDir dir;
  const std::vector<CatalogEntry> catalog = {entry(u"remix-pal", u"Remix", {u"GKVPQZ"}, true),
                                             entry(u"remix", u"Remix", {u"GKVEQZ"}, true),
                                             entry(u"remix-lite", u"Remix-Lite", {u"GKVPQZ"}, true)};
  auto scan = [&](std::u16string_view disc, const std::vector<fs::path>& made_from = {}) {
    return scan_mods(catalog, dir / "mods", dir / "patches", disc, nullptr, made_from);
  };
  auto local_rows = [](const std::vector<ModEntry>& rows) {
    std::vector<std::pair<std::u16string, fs::path>> local;
    for (const ModEntry& e : rows)
      if (e.local) local.emplace_back(e.id, e.patch_file);
    return local;
  };
  using Local = std::vector<std::pair<std::u16string, fs::path>>;
  EXPECT_EQ(disc_patches_folder(dir / "patches", u"gkveqz"), dir / "patches/GKVEQZ");

  const fs::path usa = dir.write("patches/GKVEQZ/Remix-1.0.xdelta", "usa");
  EXPECT_EQ(local_rows(scan(u"GKVEQZ")), (Local{{u"remix", usa}}));
  EXPECT_EQ(local_rows(scan(u"gkvpqz")), Local{});
  const fs::path pal = dir.write("patches/GKVPQZ/Remix-1.0.xdelta", "pal");
  EXPECT_EQ(local_rows(scan(u"gkvpqz")), (Local{{u"remix-pal", pal}}));
  EXPECT_EQ(local_rows(scan(u"GKVEQZ")), (Local{{u"remix", usa}}));

  // The old name in the shared folder: unknown, it stands for neither twin;
  // named as the patch applied for a disc, it is that disc's twin's.
  fs::remove_all(dir / "patches/GKVEQZ");
  fs::remove_all(dir / "patches/GKVPQZ");
  const fs::path old = dir.write("patches/Remix-1.0.xdelta", "usa");
  EXPECT_EQ(local_rows(scan(u"GKVEQZ")), Local{});
  EXPECT_EQ(local_rows(scan(u"GKVPQZ")), Local{});
  EXPECT_EQ(local_rows(scan(u"GKVEQZ", {dir / "patches/./Remix-1.0.xdelta"})), (Local{{u"remix", old}}));
  EXPECT_EQ(local_rows(scan(u"GKVPQZ", {dir / "elsewhere.xdelta"})), Local{});
  // The disc's own folder's file is the row's where both have one.
  dir.write("patches/GKVEQZ/Remix-1.0.xdelta", "usa");
  EXPECT_EQ(local_rows(scan(u"GKVEQZ", {old})), (Local{{u"remix", usa}}));

  // A longer name of another disc keeps an old-name file from this disc's
  // entry as well; in this disc's folder no other disc's name counts.
  fs::remove(old);
  dir.write("patches/Remix-Lite-1.0.xdelta", "x");
  EXPECT_EQ(local_rows(scan(u"GKVEQZ")), (Local{{u"remix", usa}}));
  const fs::path lite = dir.write("patches/GKVEQZ/Remix-Lite-1.0.xdelta", "x");
  EXPECT_EQ(local_rows(scan(u"GKVEQZ")), (Local{{u"remix", lite}}));  // the last it claims, in sorted order
  EXPECT_TRUE(scan(u"GXXXXX").empty());
  EXPECT_EQ(catalog_patch_owner(catalog, dir / "patches/Remix-1.0.xdelta", u"GXXXXX"), std::string::npos);
  EXPECT_EQ(catalog_patch_owner(catalog, dir / "patches/Remix-1.0.xdelta", u"gkvpqz"), 0u);
}

TEST(ModList, UniqueIdsAndShownRows) {
  std::vector<ModEntry> rows(2);
  rows[0].id = u"a";
  rows[1].id = u"a-2";
  EXPECT_EQ(unique_entry_id(rows, u"a"), u"a-3");
  EXPECT_EQ(unique_entry_id(rows, u"b"), u"b");
  ModList list;
  for (std::size_t n : {0u, 7u, 15u}) {
    list.entries.assign(n, ModEntry{});
    EXPECT_EQ(list.shown_rows(), std::min<std::size_t>(n, 10));
  }
}

TEST(ModList, TogglesChoicesAndWhatCanBeSwitchedOn) {
  ModList list;
  list.catalog = {entry(u"c", u"C", {u"G"}), entry(u"d", u"D", {u"G"})};
  list.catalog[1].owner = u"o";
  auto row = [](std::u16string id, bool patch, bool local, bool in_catalog, std::uint64_t index) {
    ModEntry e;
    e.id = std::move(id);
    e.is_patch = patch;
    e.local = local;
    e.in_catalog = in_catalog;
    e.catalog_index = index;
    return e;
  };
  list.entries = {row(u"m1", false, true, false, 0), row(u"m2", false, true, false, 0),
                  row(u"p1", true, true, false, 0), row(u"p2", true, true, false, 0),
                  row(u"c", false, false, true, 0), row(u"d", false, false, true, 1),
                  row(u"far", false, false, true, 9)};
  EXPECT_FALSE(list.can_enable(u"c"));  // neither url nor owner and repo
  EXPECT_FALSE(list.can_enable(u"d"));  // owner only
  EXPECT_FALSE(list.can_enable(u"far"));
  list.catalog[1].repo = u"r";
  EXPECT_TRUE(list.can_enable(u"d"));
  list.catalog[0].url = u"https://x";
  EXPECT_TRUE(list.can_enable(u"c"));
  list.catalog[0].url.clear();
  list.toggle(u"c");
  EXPECT_FALSE(list.is_on(u"c"));

  list.toggle(u"p1");
  list.toggle(u"p2");
  EXPECT_EQ(list.selected_patch_id, u"p2");
  list.toggle(u"p2");
  EXPECT_EQ(list.selected_patch_id, u"");

  list.toggle(u"m1");
  list.toggle(u"m2");
  list.commit();
  list.toggle(u"m1");
  list.toggle(u"m1");
  EXPECT_EQ(list.selected_ids, (Ids{u"m2", u"m1"}));
  EXPECT_EQ(list.applied_ids, (Ids{u"m1", u"m2"}));
  list.revert();
  EXPECT_EQ(list.selected_ids, (Ids{u"m1", u"m2"}));
  list.clear();
  EXPECT_TRUE(list.entries.empty() && list.applied_ids.empty() && list.catalog.empty());
}

TEST(ModList, DemoRows) {
  ModList list;
  list.fill_demo();
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].patch_file, fs::path("SSF4-2.1.0.xdelta"));
  EXPECT_EQ(list.applied_ids, Ids{u"retuned-opening"});
  EXPECT_EQ(list.applied_patch_id, u"ssf4");
  EXPECT_TRUE(list.selected_ids.empty());
}

}  // namespace
}  // namespace kvl
