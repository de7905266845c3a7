// Our extraction against a real reader of GameCube images: wit (Debian's
// Wiimms ISO Tools) extracts the same synthetic images, and both trees must
// hold the same files with the same bytes. Skipped where wit is not installed.
#include "project/disc_extract.h"

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/project/project_test_util.h"
#include "tests/project/synthetic_disc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kvl {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const char* top : {"sys", "files"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file()) continue;
      files[e.path().lexically_relative(root).generic_string()] = test::file_bytes(e.path());
    }
  }
  return files;
}

TEST(DiscExtractWit, SameTreeAsWitForIsoAndCiso) {
  const fs::path wit = "/usr/bin/wit";
  if (!fs::exists(wit)) GTEST_SKIP() << "wit is not installed";
  test::ProjectTempDir tmp;
  const fs::path dir = tmp.path();

  test::SyntheticDisc disc;
  disc.junk_padding = true;
  disc.files = {{"a.bin", 100, {}},         {"dir/b.bin", 5000, {}},    {"dir/sub/c.bin", 0, {}},
                {"dir/sub/my file.bin", 77, {}}, {"z/y/x/w.bin", 40000, {}}, {"deep/1/2/3/4/5/6/7/8.bin", 9, {}},
                {"movie/intro.thp", 3 << 20, {}}};
  disc.build();
  disc.write_iso(dir / "disc.iso");
  disc.junk_padding = false;   // a CISO leaves out blocks of zeros only
  disc.write_ciso(dir / "disc.ciso", 0x8000);

  for (const char* name : {"disc.iso", "disc.ciso"}) {
    SCOPED_TRACE(name);
    const fs::path ours = dir / (std::string(name) + ".ours");
    const fs::path theirs = dir / (std::string(name) + ".wit");
    const ExtractResult r = extract_disc(ExtractRequest{dir / name, ours, u"GKVE01", u""}, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);

    std::string output;
    int code = -1;
    ASSERT_TRUE(run_capture(path_text(wit),
                            {u"extract", u"-q", u"--pmode", u"none", path_text(dir / name), u"--DEST",
                             path_text(theirs)},
                            &output, &code, 60000));
    ASSERT_EQ(code, 0) << output;
    const auto mine = tree(ours), wits = tree(theirs);
    ASSERT_EQ(mine.size(), wits.size());
    for (const auto& [path, bytes] : wits) {
      auto it = mine.find(path);
      ASSERT_NE(it, mine.end()) << path;
      EXPECT_TRUE(it->second == bytes) << path;
    }
  }
}

}  // namespace
}  // namespace kvl
