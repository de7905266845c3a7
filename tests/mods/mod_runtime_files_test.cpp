// mods.manifest, mods.gecko and mods.code written byte for byte, only when
// their text changes, and removed when empty.
#include "mods/mod_runtime_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/text.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding a disc manifest under p/game/rom/disc and mod
// folders under p/mods. The runtime files are written into disc_, beside that manifest.
class RuntimeFiles : public testing::Test {
 protected:
  // The manifest has CRLF endings, a comment line, a path with two blanks, an offset "zz" that
  // does not parse, and a line with too few fields. The last two are expected to be dropped, which
  // leaves three extents.
  void SetUp() override {
    dir_.write("p/game/rom/disc/disc.manifest",
               "# disc\r\ndisc_id GKVEQZ\r\n"
               "extent 0x100 10 0 sys/main.dol\r\n"
               "extent 2000 8 0 files/a  b.bin\r\n"
               "extent 1000 4 0 files/C.bin\r\n"
               "extent zz 4 0 files/bad.bin\r\n"
               "extent 1 2 3\r\n");
  }
  // The default disc id matches the manifest's disc_id. The name "Mod <id>" is what the expected
  // messages quote.
  ModInfo mod(const std::string& id, std::vector<std::u16string> files, std::vector<std::u16string> discs = {u"GKVEQZ"}) {
    ModInfo m;
    m.id = utf8_to_wide(id);
    m.name = u"Mod " + m.id;
    m.folder = dir_ / "p/mods" / id;
    m.disc_ids = std::move(discs);
    m.files = std::move(files);
    return m;
  }
  // Writes size bytes of 'x' under the mod's disc/ folder. The size matters because an overlay is
  // kept only when it fits the disc file's extent.
  void put(const std::string& id, const std::string& rel, std::size_t size) {
    dir_.write("p/mods/" + id + "/disc/" + rel, std::string(size, 'x'));
  }
  // Declared first so that it is built before disc_ and manifest_, which are members initialised
  // in declaration order from it.
  test::TempDir dir_;
  fs::path disc_ = dir_ / "p/game/rom/disc";
  fs::path manifest_ = disc_ / "disc.manifest";
};

TEST_F(RuntimeFiles, DiscManifestReaders) {
  EXPECT_EQ(read_disc_id(manifest_), u"GKVEQZ");
  const std::vector<DiscExtent> extents = read_disc_extents(manifest_);
  ASSERT_EQ(extents.size(), 3u);
  EXPECT_EQ(extents[0].disc_offset, 0x100u);
  // The two blanks read back as one, so a mod naming "files/a  b.bin" later finds no such file on
  // the disc.
  EXPECT_EQ(extents[1].path, u"files/a b.bin");
  EXPECT_EQ(extents[2].length, 4u);
  EXPECT_TRUE(read_disc_extents(dir_ / "missing").empty());
}

// The extent numbers are hex: main.dol's length "10" is reported as 16 bytes, so a 17-byte
// replacement is refused. C.bin is matched regardless of case, and the last mod listed wins. That
// is three, with 1 byte available out of the extent's 4, which makes the one overlay line.
TEST_F(RuntimeFiles, OverlaysConflictsSizesAndTheManifestBytes) {
  put("one", "files/C.bin", 4);
  put("one", "sys/main.dol", 17);
  put("two", "FILES/c.bin", 3);
  put("two", "files/a  b.bin", 8);
  put("three", "files/c.bin", 1);
  const std::vector<ModInfo> mods = {
      mod("one", {u"files/C.bin", u"sys/main.dol", u"nope.bin"}),
      mod("two", {u"FILES/c.bin", u"files/a  b.bin", u"gone.bin"}),
      mod("three", {u"files/c.bin"}),
      mod("foreign", {u"files/C.bin"}, {u"GXXXXX", u"GYYYYY"}),
  };
  const ModsManifestResult r = write_mods_manifest(disc_, manifest_, mods);
  EXPECT_TRUE(r.written);
  EXPECT_EQ(r.count, 1u);
  // The foreign mod's message comes first although it is listed last, so the disc check is
  // reported before any file check.
  const std::vector<std::u16string> expected = {
      u"Mod foreign is for disc GXXXXX, GYYYYY, and this disc is GKVEQZ",
      u"Mod one: sys/main.dol is 17 bytes and the disc's file is 16; it is left as the disc has it",
      u"Mod one: nope.bin is not a file on this disc",
      u"Mod two replaces FILES/c.bin, which Mod one also replaces; Mod two wins",
      u"Mod two: files/a  b.bin is not a file on this disc",
      u"Mod two: gone.bin is not a file on this disc",
      u"Mod three replaces files/c.bin, which Mod two also replaces; Mod three wins",
  };
  EXPECT_EQ(r.messages, expected);
  const std::string text = test::read_bytes(disc_ / "mods.manifest");
  EXPECT_EQ(text,
            "# GameCube disc overlays: files a mod replaces, by the disc offsets they cover.\n"
            "# Written by the launcher; `overlay <offset> <size> <available> <path>`.\n"
            "overlay 00001000 00000004 00000001 ../../../mods/three/disc/files/c.bin\n");
  // Pins the byte length of the two header lines, so any change to their text fails here.
  EXPECT_EQ(text.find("overlay 0"), 153u);

  // Unchanged: nothing written, the file's time kept.
  const auto before = fs::last_write_time(disc_ / "mods.manifest");
  // The same input gives the same text, so the file is not rewritten and its time stays the same.
  EXPECT_FALSE(write_mods_manifest(disc_, manifest_, mods).written);
  EXPECT_EQ(fs::last_write_time(disc_ / "mods.manifest"), before);

  // With no overlays the file is removed, which counts as written. A second empty call has nothing
  // to remove, so it reports false.
  EXPECT_TRUE(write_mods_manifest(disc_, manifest_, {}).written);
  EXPECT_FALSE(fs::exists(disc_ / "mods.manifest"));
  EXPECT_FALSE(write_mods_manifest(disc_, manifest_, {}).written);
}

// A file exactly the extent's size has its full 8 bytes available. The blank stays inside the path
// field.
TEST_F(RuntimeFiles, AnExactFitAndBlanksInPaths) {
  dir_.write("p/game/rom/disc/disc.manifest", "disc_id GKVEQZ\nextent 2000 8 0 files/a b.bin\n");
  put("one", "files/a b.bin", 8);
  const ModsManifestResult r = write_mods_manifest(disc_, manifest_, {mod("one", {u"files/a b.bin"})});
  EXPECT_EQ(r.count, 1u);
  EXPECT_NE(test::read_bytes(disc_ / "mods.manifest")
                .find("overlay 00002000 00000008 00000008 ../../../mods/one/disc/files/a b.bin\n"),
            std::string::npos);
}

// A manifest line the formatter would cut is refused, never written short.
TEST_F(RuntimeFiles, APathTooLongForOneLineIsRefused) {
  // The file must still be reachable by its absolute path (4095 bytes here),
  // while its manifest line, with "../../../mods/one/disc/", is longer.
  const std::size_t prefix = (dir_ / "p/mods/one/disc/").string().size();
  // A short prefix leaves rel, and with it the manifest line, long enough to be refused.
  if (prefix > 50) GTEST_SKIP() << "the temporary folder's path is too long for this test";
  std::string rel;
  while (rel.size() + 200 < 4090 - prefix) rel += std::string(199, 'd') + "/";
  // Components of 200 bytes keep each name under the usual 255-byte limit, while the absolute path
  // reaches 4090 bytes.
  rel += std::string(4090 - prefix - rel.size(), 'f');
  dir_.write("p/game/rom/disc/disc.manifest", "disc_id GKVEQZ\nextent 10 8 0 " + rel + "\n");
  put("one", rel, 8);
  const ModsManifestResult r = write_mods_manifest(disc_, manifest_, {mod("one", {utf8_to_wide(rel)})});
  EXPECT_EQ(r.count, 0u);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find(u"is left out: its path is too long"), std::u16string::npos) << wide_to_utf8(r.messages[0]).substr(0, 200);
  // The only overlay was refused, so this ends like an empty list: no file.
  EXPECT_FALSE(fs::exists(disc_ / "mods.manifest"));
}

TEST_F(RuntimeFiles, CodeFilesBytesAndRemoval) {
  // A "04" line becomes write32 at 80xxxxxx. more.txt writes to the same address as gecko.txt, and
  // missing.txt does not exist.
  dir_.write("p/mods/one/gecko.txt", "04001000 00000001\n04001004 00000002\n");
  dir_.write("p/mods/one/more.txt", "04001000 00000003\n");
  dir_.write("p/mods/foreign/gecko.txt", "04001008 00000009\n");
  ModInfo one = mod("one", {});
  one.gecko = {u"gecko.txt", u"more.txt", u"missing.txt"};
  ModInfo foreign = mod("foreign", {}, {u"GXXXXX"});
  foreign.gecko = {u"gecko.txt"};
  GeckoCode baked_only;
  baked_only.name = u"Baked";
  baked_only.text = u"04001004 00000007\n";
  GeckoCode nothing;
  nothing.name = u"Nothing";
  nothing.text = u"not a code\n";

  const ModCodesResult r = write_mods_codes(disc_, {one, foreign}, {baked_only, nothing});
  EXPECT_TRUE(r.written);
  // mods.code keeps one final value per address. 80001000 ends as 3 from more.txt, and 80001004
  // ends as 7 from the baked code, which overrides the mod's 2. That gives baked_count 2.
  EXPECT_EQ(test::read_bytes(disc_ / "mods.code"), "80001000 00000003\n80001004 00000007\n");
  EXPECT_EQ(r.baked_count, 2u);
  // mods.gecko keeps every write in order, in one "# name" block per source.
  const std::string gecko = test::read_bytes(disc_ / "mods.gecko");
  // The foreign mod and the code that yields nothing have no block.
  EXPECT_EQ(gecko,
            "# Mod one\nwrite32 80001000 00000001 1 -\nwrite32 80001004 00000002 1 -\n"
            "write32 80001000 00000003 1 -\n# Baked\nwrite32 80001004 00000007 1 -\n");
  // Two blocks (Mod one and Baked) and four write32 lines.
  EXPECT_EQ(r.code_count, 2u);
  EXPECT_EQ(r.op_count, 4u);

  EXPECT_FALSE(write_mods_codes(disc_, {one, foreign}, {baked_only, nothing}).written);
  // Both files are removed together once no code yields a write.
  EXPECT_TRUE(write_mods_codes(disc_, {}, {}).written);
  EXPECT_FALSE(fs::exists(disc_ / "mods.gecko"));
  EXPECT_FALSE(fs::exists(disc_ / "mods.code"));
  EXPECT_FALSE(write_mods_codes(disc_, {}, {}).written);
}

// Every refresh writes the code files; with the translation kept from the
// last writing they are what a fresh translation writes, and follow any code
// whose name or text changed, and the mods, which are not kept.
TEST_F(RuntimeFiles, AKeptTranslationWritesWhatAFreshOneWrites) {
  dir_.write("p/mods/one/gecko.txt", "04001000 00000001\n");
  ModInfo one = mod("one", {});
  one.gecko = {u"gecko.txt"};
  auto code = [](const char16_t* name, const char16_t* text) {
    GeckoCode c;
    c.name = name;
    c.text = text;
    return c;
  };
  // Rounds cover a repeat, a changed value, a renamed code, a code that starts to parse, an empty
  // list, and a return to the first round.
  const std::vector<std::vector<GeckoCode>> rounds = {
      {code(u"A", u"04002000 00000001"), code(u"B", u"not a code")},
      {code(u"A", u"04002000 00000001"), code(u"B", u"not a code")},
      {code(u"A", u"04002000 00000002"), code(u"B", u"not a code")},
      {code(u"A2", u"04002000 00000002"), code(u"B", u"not a code")},
      {code(u"A2", u"04002000 00000002"), code(u"B", u"04002004 00000003")},
      {},
      {code(u"A", u"04002000 00000001")},
  };
  // One translation is kept across every round, so each call must notice what changed since the
  // call before.
  CodesTranslation kept;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    // The mod sets alternate, so each kept call sees different mods than its previous one. This
    // checks that the mods are always read fresh.
    for (const std::vector<ModInfo>& mods : {std::vector<ModInfo>{one}, std::vector<ModInfo>{}}) {
      const ModCodesResult fresh = write_mods_codes(disc_, mods, rounds[i]);
      // An absent file compares as "", so removal is checked the same way as content.
      const std::string gecko = fs::exists(disc_ / "mods.gecko") ? test::read_bytes(disc_ / "mods.gecko") : "";
      const ModCodesResult again = write_mods_codes(disc_, mods, rounds[i], &kept);
      // The fresh call already wrote the right bytes. Any difference coming from a stale
      // translation would therefore show up as a write.
      EXPECT_FALSE(again.written) << i;
      EXPECT_EQ(fs::exists(disc_ / "mods.gecko") ? test::read_bytes(disc_ / "mods.gecko") : "", gecko) << i;
      EXPECT_EQ(again.code_count, fresh.code_count) << i;
      EXPECT_EQ(again.op_count, fresh.op_count) << i;
      EXPECT_EQ(again.warnings, fresh.warnings) << i;
    }
  }
}

}  // namespace
}  // namespace kvl
