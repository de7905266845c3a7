#include "project/disc_extract.h"

#include "core/digest.h"
#include "core/file_copy.h"
#include "core/file_lock.h"
#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/disc_retry.h"
#include "support/unprivileged_child.h"
#include "tests/project/project_test_util.h"
#include "tests/project/synthetic_disc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::SyntheticDisc;

std::string as_text(const std::vector<std::uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The digest as the system's own sha1sum computes it.
std::string sha1sum(const fs::path& file) {
  const std::string command = "sha1sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char digest[41] = {};
  if (pipe && std::fread(digest, 1, 40, pipe) != 40) digest[0] = 0;
  if (pipe) pclose(pipe);
  return digest;
}

class DiscExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "game" / "rom");
    dest_ = dir_ / "game" / "rom" / "disc";
    new_dir_ = dest_;
    new_dir_ += ".new";
    old_dir_ = dest_;
    old_dir_ += ".old";
  }
  void TearDown() override {
    set_lock_refusal(nullptr);
    set_retry_file_ops(nullptr);
    set_kernel_copy_allowance(-1);
    set_write_allowance(-1);
  }

  // Nested folders, a zero-length file, a blank in a name and one file larger
  // than the extractor's copy buffer.
  static SyntheticDisc standard_disc() {
    SyntheticDisc disc;
    disc.files = {{"a.bin", 100, {}},         {"dir/b.bin", 5000, {}},
                  {"dir/sub/c.bin", 0, {}},   {"dir/sub/my file.bin", 77, {}},
                  {"z/y/x/w.bin", 40000, {}}, {"movie/intro.thp", 9 << 20, {}},
                  {"ünï/cödé.bin", 33, {}}};
    return disc;
  }

  fs::path write_iso(SyntheticDisc& disc, const char* name = "image.iso") {
    disc.build();
    disc.write_iso(dir_ / name);
    return dir_ / name;
  }

  ExtractResult extract(const fs::path& image, std::u16string id = u"GKVE",
                        std::u16string sha1 = {}, const std::atomic<bool>* cancel = nullptr) {
    ExtractRequest request{image, dest_, std::move(id), std::move(sha1)};
    progress_.clear();
    return extract_disc(request, [this](int p, const std::u16string& text) { progress_.push_back({p, text}); },
                        cancel);
  }

  // Every file byte for byte, nothing else in the tree, and the manifest.
  void expect_disc(const SyntheticDisc& disc, const fs::path& root, const std::string& id,
                   std::uint64_t logical_size) {
    std::set<std::string> want{"disc.manifest"}, have;
    for (const auto& f : disc.expected()) {
      want.insert(f.path);
      EXPECT_EQ(test::file_bytes(root / f.path), as_text(disc.bytes(f.offset, f.size))) << f.path;
    }
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) have.insert(e.path().lexically_relative(root).generic_string());
    EXPECT_EQ(have, want);
    EXPECT_EQ(test::file_bytes(root / "disc.manifest"),
              disc.manifest(id, wide_to_utf8(sha1_hex(disc.dol().data(), disc.dol().size())), logical_size));
  }

  void make_previous_disc() {
    test::put_file(dest_ / "sys" / "main.dol", "previous disc");
  }
  bool previous_disc_at(const fs::path& p) { return test::file_bytes(p / "sys" / "main.dol") == "previous disc"; }

  // The moments at which a kill -9 can cut an extraction short.
  enum KillMoment { kAfterClear, kMidTree, kAfterManifest, kAfterMoveAside, kAfterMoveIn };

  // Extracts `image` in a forked child that kills itself at `moment`; false
  // when the child did not end by that signal.
  bool extract_killed_at(const fs::path& image, KillMoment moment) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      RetryFileOps ops;
      ops.rename = [&](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        if ((moment == kAfterMoveAside && from == dest_) || (moment == kAfterMoveIn && from == new_dir_))
          raise(SIGKILL);
        return ec;
      };
      set_retry_file_ops(&ops);
      extract_disc(ExtractRequest{image, dest_, u"GKVE", u""},
                   [&](int percent, const std::u16string& text) {
                     if ((moment == kAfterClear && percent == 8) ||
                         (moment == kMidTree && text == u"Writing files/dir/b.bin…") ||
                         (moment == kAfterManifest && percent == 92))
                       raise(SIGKILL);
                   },
                   nullptr);
      _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status);
  }

  test::ProjectTempDir tmp_;
  const fs::path dir_ = tmp_.path();
  fs::path dest_, new_dir_, old_dir_;
  std::vector<std::pair<int, std::u16string>> progress_;
};

TEST_F(DiscExtractTest, IsoAndCisoVariantsGiveTheExpectedTreeAndManifest) {
  const struct {
    const char* what;
    bool ciso, junk, magic;
    int shift;
  } cases[] = {
      {"clean ISO", false, false, true, 0},
      {"junk-padded ISO", false, true, true, 0},
      {"shifted offsets, no magic word", false, false, false, 2},
      {"CISO", true, false, true, 0},
      {"junk-padded CISO", true, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticDisc disc = standard_disc();
    disc.junk_padding = c.junk;
    disc.gamecube_magic = c.magic;
    disc.shift = c.shift;
    disc.build();
    if (c.shift) disc.image_size = disc.image_size * 5;   // room for the probe to try shift 2
    const fs::path image = dir_ / (c.ciso ? "image.ciso" : "image.iso");
    std::uint64_t logical = disc.image_size;
    if (c.ciso) {
      disc.write_ciso(image, 0x8000);
      logical = 0x7FF8ull * 0x8000;
    } else {
      disc.write_iso(image);
    }
    test::put_file(dir_ / "main.dol", as_text(disc.dol()));
    const std::string expected_sha1 = sha1sum(dir_ / "main.dol");
    ASSERT_EQ(expected_sha1.size(), 40u);

    const ExtractResult r = extract(image, u"GKVE", utf8_to_wide(expected_sha1));
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
    EXPECT_EQ(wide_to_utf8(r.dol_sha1), expected_sha1);
    EXPECT_EQ(r.files, static_cast<int>(disc.expected().size()));
    std::uint64_t total = 0;
    for (const auto& f : disc.expected()) total += f.size;
    EXPECT_EQ(r.bytes, total);
    expect_disc(disc, dest_, "GKVE", logical);
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
    fs::remove_all(dest_);
  }
}

// The kernel copies what it can straight from the image; where it cannot (a
// file system without it, one that stops midway, stretches a CISO does not
// store) reads and writes finish the job with the same bytes.
TEST_F(DiscExtractTest, KernelCopyOrNotTheTreeIsTheSame) {
  const struct {
    const char* what;
    bool ciso;
    std::int64_t allowance;
  } cases[] = {
      {"ISO", false, -1},
      {"ISO, no kernel copy", false, 0},
      {"ISO, kernel copy stops inside a file", false, (5 << 20) + 3},
      {"CISO with absent blocks inside a file", true, -1},
      {"CISO, no kernel copy", true, 0},
      {"CISO, kernel copy stops inside a file", true, (5 << 20) + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticDisc disc = standard_disc();
    // Zeros across several blocks: a CISO stores none of the middle ones.
    std::vector<std::uint8_t> gap(0x30000, 0);
    gap.front() = gap.back() = 7;
    disc.files.push_back({"gap/zeros.bin", gap.size(), gap});
    disc.build();
    const fs::path image = dir_ / (c.ciso ? "image.ciso" : "image.iso");
    if (c.ciso) disc.write_ciso(image, 0x8000);
    else disc.write_iso(image);
    set_kernel_copy_allowance(c.allowance);
    const ExtractResult r = extract(image);
    set_kernel_copy_allowance(-1);
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
    expect_disc(disc, dest_, "GKVE", c.ciso ? 0x7FF8ull * 0x8000 : disc.image_size);
    fs::remove_all(dest_);
  }
}

TEST_F(DiscExtractTest, ProgressRunsForwardAndEndsAt100) {
  SyntheticDisc disc = standard_disc();
  ASSERT_TRUE(extract(write_iso(disc)).ok);
  ASSERT_GE(progress_.size(), 5u);
  EXPECT_EQ(progress_[0], (std::pair<int, std::u16string>{4, u"Reading main.dol…"}));
  EXPECT_EQ(progress_[1], (std::pair<int, std::u16string>{8, u"Writing the disc tree…"}));
  EXPECT_EQ(progress_[2].second, u"Writing sys/boot.bin…");
  for (std::size_t i = 2; i + 2 < progress_.size(); ++i) {
    EXPECT_GE(progress_[i].first, progress_[i - 1].first);
    EXPECT_LE(progress_[i].first, 90);
  }
  EXPECT_EQ(progress_[progress_.size() - 3].first, 90);
  EXPECT_EQ(progress_[progress_.size() - 2], (std::pair<int, std::u16string>{92, u"Putting the disc in place…"}));
  EXPECT_EQ(progress_.back(), (std::pair<int, std::u16string>{100, u"Disc extracted"}));
}

TEST_F(DiscExtractTest, DiscIdAndDigestChecks) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  const std::u16string sha1 = sha1_hex(disc.dol().data(), disc.dol().size());
  std::u16string upper = sha1;
  for (char16_t& c : upper) c = (c >= u'a' && c <= u'f') ? c - 32 : c;
  const struct {
    std::u16string id, sha1, error;
  } cases[] = {
      {u"GKVE", upper, u""},
      {u"GKVE01", sha1, u""},
      {u"", u"", u""},
      {u"gkve", u"", u"image.iso is disc GKVE01, not gkve"},
      {u"GKVE012", u"", u"image.iso is disc GKVE01, not GKVE012"},
      {u"GKVE", std::u16string(40, u'0'),
       u"main.dol SHA-1 " + sha1 + u" is not the supported build (" + std::u16string(40, u'0') +
           u").\n\nThis launcher only builds the supported USA disc."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.id + u" " + c.sha1));
    make_previous_disc();
    const ExtractResult r = extract(image, c.id, c.sha1);
    EXPECT_EQ(r.ok, c.error.empty());
    EXPECT_EQ(r.error, c.error);
    if (r.ok) {
      expect_disc(disc, dest_, wide_to_utf8(c.id), disc.image_size);
    } else {
      EXPECT_TRUE(previous_disc_at(dest_));   // nothing was written before the checks
      EXPECT_FALSE(fs::exists(new_dir_));
      EXPECT_EQ(r.bytes, 0u);
      EXPECT_EQ(r.files, 0);
    }
    fs::remove_all(dest_);
  }
}

TEST_F(DiscExtractTest, NamesThatOddOrCraftedTablesProduce) {
  // Rename table names in place: the builder takes "/" as a folder break, so
  // these are patched into the finished table.
  auto patched = [](std::string from, std::string to) {
    return [from, to](std::vector<std::uint8_t>& fst) {
      const std::size_t at = std::string(fst.begin(), fst.end()).find(from);
      ASSERT_NE(at, std::string::npos);
      std::copy(to.begin(), to.end(), fst.begin() + static_cast<std::ptrdiff_t>(at));
    };
  };
  {
    SyntheticDisc disc = standard_disc();
    disc.damage_fst = patched("a.bin", "q/r.b");   // a "/" inside a name makes a subfolder
    ASSERT_TRUE(extract(write_iso(disc)).ok);
    EXPECT_EQ(fs::file_size(dest_ / "files" / "q" / "r.b"), 100u);
    EXPECT_NE(test::file_bytes(dest_ / "disc.manifest").find(" files/q/r.b\n"), std::string::npos);
    EXPECT_NE(test::file_bytes(dest_ / "disc.manifest").find(" 00000000 00000000 files/dir/sub/c.bin\n"),
              std::string::npos);
  }
  const struct {
    const char* what;
    std::string from, to;
    std::u16string error;
  } bad[] = {
      {"line feed", "a.bin", "a\nbin", u"the disc's file table has an unsafe path"},
      {"carriage return", "w.bin", "w\r.bi", u"the disc's file table has an unsafe path"},
      {"backslash", "a.bin", "..\\xy", u"the disc's file table has an unsafe path"},
      {"same name", "A.BIN", "b.bin", u"the disc's file table has two entries for files/dir/b.bin"},
      {"other letter case", "b.bin", "a.bin", u"the disc's file table has two entries for files/dir/a.bin"},
      {"folder in other letter case", std::string("y\0", 2), std::string("X\0", 2),
       u"the disc's file table has two entries for files/z/X/x/w.bin"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    SyntheticDisc disc = standard_disc();
    disc.files.push_back({"dir/A.BIN", 10, {}});
    disc.files.push_back({"z/x/x/w.bin", 10, {}});
    disc.damage_fst = patched(c.from, c.to);
    make_previous_disc();
    const ExtractResult r = extract(write_iso(disc));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(previous_disc_at(dest_));
    EXPECT_FALSE(fs::exists(new_dir_));
  }
}

TEST_F(DiscExtractTest, EntriesSharingOneStretchCannotMultiplyTheWrite) {
  // Every file entry is pointed at the whole of the disc's file data: each
  // one lies inside the image, but together they name several discs' worth.
  SyntheticDisc disc = standard_disc();
  disc.damage_fst = [](std::vector<std::uint8_t>& fst) {
    auto get = [&](std::size_t at) {
      return std::uint32_t{fst[at]} << 24 | std::uint32_t{fst[at + 1]} << 16 |
             std::uint32_t{fst[at + 2]} << 8 | fst[at + 3];
    };
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) fst[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    const std::uint32_t count = get(8);
    std::uint32_t end = 0;
    for (std::uint32_t i = 1; i < count; ++i)
      if (fst[12 * i] == 0) end = std::max(end, get(12 * i + 4) + get(12 * i + 8));
    for (std::uint32_t i = 1; i < count; ++i)
      if (fst[12 * i] == 0) {
        put(12 * i + 4, 0);
        put(12 * i + 8, end);
      }
  };
  make_previous_disc();
  const ExtractResult r = extract(write_iso(disc));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, u"the disc's file table names more data than the disc holds");
  EXPECT_TRUE(previous_disc_at(dest_));
  EXPECT_FALSE(fs::exists(new_dir_));
}

TEST_F(DiscExtractTest, ShortDamagedAndMisfitImagesFailBeforeWriting) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  std::uint64_t movie_end = 0;
  for (const auto& f : disc.expected())
    if (f.path == "files/movie/intro.thp") movie_end = f.offset + f.size;
  make_previous_disc();

  // A file of the table past the end is caught by the table's own check; the
  // system files are not in the table, and used to read as zeros.
  fs::resize_file(image, movie_end - 1);
  ExtractResult r = extract(image);
  EXPECT_EQ(r.error, format(u"the disc file table does not fit in the image (%llu bytes)",
                            static_cast<unsigned long long>(movie_end - 1)));
  const std::uint64_t dol_offset = disc.expected()[3].offset;
  fs::resize_file(image, dol_offset + 0x200);
  r = extract(image);
  EXPECT_EQ(r.error, u"the image is cut short: sys/main.dol lies past its end");
  EXPECT_FALSE(fs::exists(new_dir_));

  fs::resize_file(image, 0);
  EXPECT_EQ(extract(image).error, u"read of 1088 bytes at 0 is past the end of the image");
  fs::resize_file(image, 100);
  EXPECT_EQ(extract(image).error, u"the image is too small to be a GameCube disc");
  EXPECT_EQ(extract(dir_ / "nothing.iso").error,
            u"cannot open " + path_text(dir_ / "nothing.iso") + u": No such file or directory");

  SyntheticDisc no_sections = standard_disc();
  no_sections.dol_text_size = 0;
  no_sections.dol_data_size = 0;
  EXPECT_EQ(extract(write_iso(no_sections)).error, u"the disc's main.dol header names no sections");

  // A header that names a file table larger than any disc has is refused
  // before the table is read, even when the image is large enough to hold it.
  SyntheticDisc huge_table = standard_disc();
  const fs::path huge_image = write_iso(huge_table);
  const std::uint64_t fst_offset = huge_table.expected()[4].offset;
  const std::uint32_t fst_size = (32u << 20) + 1;
  {
    std::fstream f(huge_image, std::ios::in | std::ios::out | std::ios::binary);
    const char size_be[4] = {static_cast<char>(fst_size >> 24), static_cast<char>(fst_size >> 16),
                             static_cast<char>(fst_size >> 8), static_cast<char>(fst_size)};
    f.seekp(0x428);
    f.write(size_be, 4);
  }
  fs::resize_file(huge_image, std::max<std::uint64_t>(fs::file_size(huge_image), fst_offset + fst_size));
  EXPECT_EQ(extract(huge_image).error, u"the disc's file table is too large (33554433 bytes)");
  EXPECT_TRUE(previous_disc_at(dest_));

  SyntheticDisc misfit = standard_disc();
  misfit.damage_fst = [](std::vector<std::uint8_t>& fst) {
    const std::size_t last = (std::size_t{fst[10]} << 8 | fst[11]) - 1;   // a file of the root
    SyntheticDisc::put32(fst, last * 12 + 8, 0x7FFFFFFF);
  };
  const fs::path misfit_image = write_iso(misfit);
  r = extract(misfit_image);
  EXPECT_EQ(r.error, format(u"the disc file table does not fit in the image (%llu bytes)",
                            static_cast<unsigned long long>(fs::file_size(misfit_image))));
  EXPECT_TRUE(previous_disc_at(dest_));
}

TEST_F(DiscExtractTest, AFileThatCannotBeWrittenStopsTheExtraction) {
  // A name longer than the file system takes: the open fails, the message
  // says why, the previous disc is not touched and the half-written tree
  // does not stay behind.
  SyntheticDisc disc = standard_disc();
  const std::string long_name(300, 'n');
  disc.files.push_back({"dir/" + long_name, 10, {}});
  make_previous_disc();
  const ExtractResult r = extract(write_iso(disc));
  EXPECT_EQ(r.error, u"cannot write " + path_text(new_dir_ / "files" / "dir" / long_name) + u": File name too long");
  EXPECT_GT(r.files, 0);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_TRUE(previous_disc_at(dest_));
  EXPECT_FALSE(fs::exists(new_dir_));
}

// The disk fills up midway through a large file, whether the kernel copies
// it or plain writes do: the system's reason is named, and what was written
// goes again, so the disk is not left full.
TEST_F(DiscExtractTest, AFullDiskNamesTheReasonAndFreesWhatWasWritten) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  make_previous_disc();
  for (const std::int64_t kernel : {std::int64_t{-1}, std::int64_t{0}}) {
    SCOPED_TRACE(kernel < 0 ? "kernel copy" : "plain writes");
    set_kernel_copy_allowance(kernel);
    set_write_allowance(4 << 20);
    const ExtractResult r = extract(image);
    set_write_allowance(-1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, u"cannot write " + path_text(new_dir_ / "files" / "movie" / "intro.thp") +
                           u": No space left on device");
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
    EXPECT_TRUE(previous_disc_at(dest_));
  }
}

// The image is cut while the tree is written (the player overwrites it, a
// share rewrites it): the extraction fails saying so, the new tree goes and
// the previous disc stays, where it used to finish "ok" with zeros in place
// of the missing bytes.
TEST_F(DiscExtractTest, AnImageCutWhileWritingFailsAndKeepsThePreviousDisc) {
  const struct {
    const char* what;
    bool ciso;
    std::int64_t kernel;
  } cases[] = {{"ISO", false, -1}, {"ISO, plain reads", false, 0}, {"CISO", true, -1}, {"CISO, plain reads", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticDisc disc = standard_disc();
    disc.build();
    const fs::path image = dir_ / (c.ciso ? "image.ciso" : "image.iso");
    if (c.ciso) disc.write_ciso(image, 0x8000);
    else disc.write_iso(image);
    make_previous_disc();
    // Half the file goes once the first file of the table is on disk; the
    // large movie lies past that point.
    const std::uint64_t cut = fs::file_size(image) / 2;
    bool cut_done = false;
    set_kernel_copy_allowance(c.kernel);
    ExtractRequest request{image, dest_, u"GKVE", {}};
    const ExtractResult r = extract_disc(
        request,
        [&](int, const std::u16string& text) {
          if (!cut_done && text.rfind(u"Writing files/", 0) == 0) {
            fs::resize_file(image, cut);
            cut_done = true;
          }
        },
        nullptr);
    set_kernel_copy_allowance(-1);
    ASSERT_TRUE(cut_done);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(u"the image changed or ended early while it was read: ", 0), 0u) << wide_to_utf8(r.error);
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
    EXPECT_TRUE(previous_disc_at(dest_));
  }
}

TEST_F(DiscExtractTest, LeftoverNewFolderIsClearedFirst) {
  const fs::path stale = new_dir_ / "files" / "junk" / "stale.bin";
  test::put_file(stale, "x");
  fs::permissions(stale, fs::perms::owner_read);
  fs::permissions(stale.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Root may remove read-only entries anyway, so the first removal is made
  // to fail as it would for a user; the retry must find them writable.
  int removals = 0;
  RetryFileOps ops;
  ops.remove_all = [&](const fs::path& p) {
    std::error_code ec;
    if (p == new_dir_ && removals++ == 0) return std::make_error_code(std::errc::permission_denied);
    if (p == new_dir_) {
      EXPECT_NE(fs::status(stale).permissions() & fs::perms::owner_write, fs::perms::none);
      EXPECT_NE(fs::status(stale.parent_path()).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    fs::remove_all(p, ec);
    return ec;
  };
  ops.sleep = [](std::chrono::milliseconds) {};
  set_retry_file_ops(&ops);
  SyntheticDisc disc = standard_disc();
  ASSERT_TRUE(extract(write_iso(disc)).ok);
  EXPECT_GE(removals, 2);
  expect_disc(disc, dest_, "GKVE", disc.image_size);
  EXPECT_FALSE(fs::exists(new_dir_));
}

// Two extractions into one folder, from two launchers or two command lines:
// the one that comes second while the first writes its tree is refused and
// touches nothing, and the first swaps in a whole disc.
TEST_F(DiscExtractTest, ASecondExtractionIntoTheSameFolderIsRefused) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  make_previous_disc();
  ExtractResult second;
  bool second_ran = false;
  const ExtractProgress progress = [&](int, const std::u16string& text) {
    if (second_ran || text != u"Writing sys/boot.bin…") return;
    second_ran = true;
    second = extract_disc(ExtractRequest{image, dest_, u"GKVE", u""}, nullptr, nullptr);
    EXPECT_TRUE(fs::exists(new_dir_));
    EXPECT_TRUE(previous_disc_at(dest_));
  };
  const ExtractResult first = extract_disc(ExtractRequest{image, dest_, u"GKVE", u""}, progress, nullptr);
  ASSERT_TRUE(second_ran);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, u"another extraction into " + path_text(dest_) +
                              u" is running; let it finish and extract again");
  ASSERT_TRUE(first.ok) << wide_to_utf8(first.error);
  expect_disc(disc, dest_, "GKVE", disc.image_size);
  EXPECT_FALSE(fs::exists(new_dir_));
  EXPECT_FALSE(fs::exists(old_dir_));
  // Freed with the first: the next one runs.
  EXPECT_TRUE(extract(image).ok);
}

// A player made the extracted disc read-only, every folder of it included.
// The next extraction still replaces it and leaves no copy behind. A previous
// disc the user truly may not remove is said as a permission error, at once,
// never as a folder some program holds open.
TEST_F(DiscExtractTest, AReadOnlyDiscIsReplacedAndAPermissionErrorIsNamed) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  ASSERT_TRUE(extract(image).ok);
  for (auto it = fs::recursive_directory_iterator(dest_); it != fs::recursive_directory_iterator(); ++it)
    fs::permissions(it->path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  fs::permissions(dest_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  bool refuse_all = false;
  int pauses = 0;
  RetryFileOps ops;
  ops.remove_all = [&](const fs::path& p) {
    if (refuse_all ? p == old_dir_ && fs::exists(p) : test::owner_removal_refused(p))
      return std::make_error_code(std::errc::permission_denied);
    std::error_code ec;
    fs::remove_all(p, ec);
    return ec;
  };
  ops.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  set_retry_file_ops(&ops);
  ExtractResult r = extract(image);
  ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
  EXPECT_EQ(r.warning, u"");
  expect_disc(disc, dest_, "GKVE", disc.image_size);
  EXPECT_FALSE(fs::exists(old_dir_));

  refuse_all = true;
  r = extract(image);
  ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
  EXPECT_EQ(r.warning, u"the previous disc could not be removed from " + path_text(old_dir_) + u": " +
                           utf8_to_wide(std::make_error_code(std::errc::permission_denied).message()));
  r = extract(image);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, u"cannot clear the disc left behind at " + path_text(old_dir_) + u": Permission denied\n\n"
                     u"Your user may not change that folder: give it write permission on the folder and on the one "
                     u"that holds it, then extract again.");
  EXPECT_EQ(pauses, 0);
  expect_disc(disc, dest_, "GKVE", disc.image_size);
}

TEST_F(DiscExtractTest, CancelThroughTheJobRemovesTheNewTree) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  make_previous_disc();
  Job job;
  ExtractResult result;
  std::atomic<int> status{-1};
  std::vector<Task> tasks;
  tasks.push_back({u"Extracting the disc", [&](Job& j) {
                     ExtractRequest request{image, dest_, u"GKVE", u""};
                     result = extract_disc(request,
                                           [&](int, const std::u16string& text) {
                                             if (text == u"Writing files/dir/b.bin…") j.cancel();
                                           },
                                           &j.cancelled);
                     return result.ok ? 0 : 1;
                   }});
  job.start(std::move(tasks), nullptr, nullptr, nullptr, [&](int s) { status = s; });
  for (int i = 0; i < 3000 && status.load() == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  job.stop();
  EXPECT_EQ(status.load(), 130);
  EXPECT_EQ(result.error, u"cancelled");
  EXPECT_GT(result.files, 0);
  EXPECT_TRUE(previous_disc_at(dest_));
  EXPECT_FALSE(fs::exists(new_dir_));
  EXPECT_FALSE(fs::exists(old_dir_));
}

TEST_F(DiscExtractTest, CancelInsideALargeFileStopsBetweenPieces) {
  SyntheticDisc disc;
  disc.files = {{"huge.bin", 128 << 20, {}}};
  const fs::path image = write_iso(disc);
  std::atomic<bool> cancel{false}, done{false};
  // Cancel as soon as the large file has its first piece on disk; the flag
  // is then seen between its pieces, long before the file is complete.
  std::thread canceller([&] {
    const fs::path huge = new_dir_ / "files" / "huge.bin";
    std::error_code ec;
    while (!done && !(fs::exists(huge, ec) && fs::file_size(huge, ec) > 0))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    cancel = true;
  });
  const ExtractResult r = extract(image, u"", u"", &cancel);
  done = true;
  canceller.join();
  EXPECT_EQ(r.error, u"cancelled");
  EXPECT_EQ(r.files, 5);   // the system files only
  EXPECT_FALSE(fs::exists(new_dir_));
  EXPECT_FALSE(fs::exists(dest_));
}

// Renames fail with a chosen error while a test wants them to, counting
// attempts and pauses; everything else goes to the file system.
struct HeldFiles {
  std::function<std::error_code(const fs::path&, const fs::path&)> rename_error;
  int renames = 0, pauses = 0;
  RetryFileOps ops;
  HeldFiles() {
    ops.rename = [this](const fs::path& from, const fs::path& to) {
      ++renames;
      if (rename_error) {
        if (std::error_code ec = rename_error(from, to)) return ec;
      }
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec;
    };
    ops.sleep = [this](std::chrono::milliseconds ms) {
      EXPECT_EQ(ms.count(), 200);
      ++pauses;
    };
    set_retry_file_ops(&ops);
  }
  ~HeldFiles() { set_retry_file_ops(nullptr); }
};

std::error_code busy() { return std::make_error_code(std::errc::device_or_resource_busy); }

TEST_F(DiscExtractTest, SwapReplacesThePreviousDiscAndRetriesHeldFiles) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);

  {  // The previous disc is held: it stays, the new tree goes.
    make_previous_disc();
    HeldFiles held;
    held.rename_error = [&](const fs::path& from, const fs::path&) {
      return from == dest_ ? busy() : std::error_code();
    };
    const ExtractResult r = extract(image);
    EXPECT_EQ(r.error, format(u"cannot move the disc at %ls aside: %ls\n\nClose the game, and any folder "
                              u"window on it, and extract again.",
                              path_text(dest_), utf8_to_wide(busy().message())));
    EXPECT_EQ(held.renames, 20);
    EXPECT_EQ(held.pauses, 19);
    EXPECT_TRUE(previous_disc_at(dest_));
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
  }
  {  // The new tree cannot go in place; the previous disc goes back.
    HeldFiles held;
    held.rename_error = [&](const fs::path& from, const fs::path&) {
      return from == new_dir_ ? busy() : std::error_code();
    };
    const ExtractResult r = extract(image);
    EXPECT_EQ(r.error.rfind(u"cannot put the extracted disc in place: ", 0), 0u);
    EXPECT_NE(r.error.find(u"such as a virus scanner"), std::u16string::npos);
    EXPECT_TRUE(previous_disc_at(dest_));
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
  }
  {  // Neither can move: both discs are kept whole and named.
    HeldFiles held;
    held.rename_error = [&](const fs::path& from, const fs::path&) {
      return from == new_dir_ || from == old_dir_ ? busy() : std::error_code();
    };
    const ExtractResult r = extract(image);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(u"could not be moved back either"), std::u16string::npos);
    EXPECT_NE(r.error.find(path_text(old_dir_)), std::u16string::npos);
    EXPECT_NE(r.error.find(path_text(new_dir_)), std::u16string::npos);
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_TRUE(previous_disc_at(old_dir_));
    expect_disc(disc, new_dir_, "GKVE", disc.image_size);
  }
  {  // The next run, even one that fails at once, first puts the previous disc back.
    EXPECT_EQ(extract(dir_ / "missing.iso").error,
              u"cannot open " + path_text(dir_ / "missing.iso") + u": No such file or directory");
    EXPECT_TRUE(previous_disc_at(dest_));
    EXPECT_FALSE(fs::exists(old_dir_));
  }
  {  // A failure that is not a held file is not retried.
    HeldFiles held;
    held.rename_error = [&](const fs::path& from, const fs::path&) {
      return from == dest_ ? std::make_error_code(std::errc::cross_device_link) : std::error_code();
    };
    EXPECT_FALSE(extract(image).ok);
    EXPECT_EQ(held.renames, 1);
    EXPECT_EQ(held.pauses, 0);
  }
  const ExtractResult r = extract(image);
  ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
  expect_disc(disc, dest_, "GKVE", disc.image_size);
  EXPECT_FALSE(fs::exists(new_dir_));
  EXPECT_FALSE(fs::exists(old_dir_));
}

// kill -9 at each dangerous moment, in a forked child: afterwards the previous
// disc is whole (in place, or aside where the next run puts it back) or the
// new one is complete in place; the next extraction then succeeds.
TEST_F(DiscExtractTest, KilledAtAnyMomentLosesNoDisc) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  for (int m = kAfterClear; m <= kAfterMoveIn; ++m) {
    const KillMoment moment = static_cast<KillMoment>(m);
    SCOPED_TRACE(moment);
    fs::remove_all(dest_);
    make_previous_disc();
    ASSERT_TRUE(extract_killed_at(image, moment));
    if (moment == kAfterMoveIn) {
      expect_disc(disc, dest_, "GKVE", disc.image_size);
    } else {
      EXPECT_TRUE(previous_disc_at(dest_) || (!fs::exists(dest_) && previous_disc_at(old_dir_)));
    }
    const ExtractResult r = extract(image);
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
    expect_disc(disc, dest_, "GKVE", disc.image_size);
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
  }
}

// The player moved the large disc folder elsewhere and linked rom (or the
// whole game folder) to it; or the game lives on a share without a lock
// service. Each extracts as it did before the extraction took a lock: the
// swap happens inside the linked folder, and nothing is left beside it.
TEST_F(DiscExtractTest, ALinkedFolderOrAShareWithoutLocksExtractsAsBefore) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  const fs::path moved = dir_ / "moved";
  enum Kind { kLinkedRom, kLinkedGameFolder, kNoLocks };
  for (const Kind kind : {kLinkedRom, kLinkedGameFolder, kNoLocks}) {
    SCOPED_TRACE(kind);
    fs::remove_all(dir_ / "game");
    fs::remove_all(moved);
    fs::create_directories(moved / "rom");
    if (kind == kLinkedRom) {
      fs::create_directories(dir_ / "game");
      fs::create_directory_symlink(moved / "rom", dir_ / "game" / "rom");
    } else if (kind == kLinkedGameFolder) {
      fs::create_directory_symlink(moved, dir_ / "game");
    } else {
      fs::create_directories(dir_ / "game" / "rom");
    }
    const fs::path rom = kind == kNoLocks ? dir_ / "game" / "rom" : moved / "rom";
    const LockRefusal no_locks = [](const fs::path&) { return ENOLCK; };
    set_lock_refusal(kind == kNoLocks ? &no_locks : nullptr);
    make_previous_disc();
    const ExtractResult r = extract(image);
    ASSERT_TRUE(r.ok) << wide_to_utf8(r.error);
    expect_disc(disc, rom / "disc", "GKVE", disc.image_size);
    EXPECT_FALSE(fs::exists(rom / "disc.new"));
    EXPECT_FALSE(fs::exists(rom / "disc.old"));
    EXPECT_TRUE(fs::is_symlink(kind == kLinkedRom ? dir_ / "game" / "rom" : dir_ / "game") || kind == kNoLocks);
    set_lock_refusal(nullptr);
  }
}

// A rom folder the player's user may not write: the message names that
// folder, theirs, not a file inside the launcher's own new folder, and says
// what to do as the other steps do.
TEST_F(DiscExtractTest, ARomFolderThePlayerMayNotWriteIsNamedWithWhatToDo) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  const fs::path rom = dest_.parent_path();
  const std::string advice =
      ": Permission denied\n\nYour user may not change that folder: give it write permission on the folder and on "
      "the one that holds it, then extract again.";
  // Read-only to the player; another user's that the player may not even
  // read (made by a launcher run with sudo).
  struct Case {
    fs::perms mode;
    bool others;
    std::string error;
  } cases[] = {
      {fs::perms(0555), false, "cannot write in " + rom.string() + advice},
      {fs::perms(0700), true, "cannot lock " + rom.string() + advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fs::permissions(rom, c.mode, fs::perm_options::replace);
    if (c.others) {
      ASSERT_EQ(::chown(rom.c_str(), 65534, 65534), 0);
    }
    std::string error;
    const int code = test::run_without_privileges(
        [&](std::string& out) {
          const ExtractResult r = extract_disc(ExtractRequest{image, dest_, u"GKVE", u""}, nullptr, nullptr);
          out = wide_to_utf8(r.error);
          return r.ok ? 1 : 0;
        },
        &error);
    ASSERT_EQ(::chown(rom.c_str(), 0, 0), 0);
    fs::permissions(rom, fs::perms(0755), fs::perm_options::replace);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(fs::exists(new_dir_));
  }
}

// What a kill at each dangerous moment leaves goes at the next tidy, with
// no disc lost: a previous disc moved aside goes back first, and the folders
// beside a disc in place are removed. While another extraction holds the
// folder, or where nothing can be locked, the tidy touches nothing.
TEST_F(DiscExtractTest, TheTidyRemovesWhatAKilledExtractionLeftAndLosesNoDisc) {
  SyntheticDisc disc = standard_disc();
  const fs::path image = write_iso(disc);
  for (int m = kMidTree; m <= kAfterMoveIn; ++m) {
    const KillMoment moment = static_cast<KillMoment>(m);
    SCOPED_TRACE(moment);
    fs::remove_all(dest_);
    fs::remove_all(old_dir_);
    make_previous_disc();
    ASSERT_TRUE(extract_killed_at(image, moment));
    ASSERT_TRUE(fs::exists(new_dir_) || fs::exists(old_dir_));

    {  // Another extraction runs: nothing is touched.
      FileLock other;
      ASSERT_EQ(other.try_lock(dest_.parent_path()), FileLock::Result::Taken);
      EXPECT_EQ(tidy_extraction_leftovers(dest_), std::vector<std::u16string>{});
    }
    const LockRefusal no_locks = [](const fs::path&) { return ENOLCK; };
    set_lock_refusal(&no_locks);
    EXPECT_EQ(tidy_extraction_leftovers(dest_), std::vector<std::u16string>{});
    set_lock_refusal(nullptr);

    const bool had_new = fs::exists(new_dir_);
    const std::vector<std::u16string> lines = tidy_extraction_leftovers(dest_);
    std::vector<std::u16string> want;
    if (moment == kAfterMoveAside)
      want.push_back(u"the disc that an extraction cut short had moved aside is back at " + path_text(dest_));
    if (had_new) want.push_back(u"removed " + path_text(new_dir_) + u", left by an extraction that was cut short");
    if (moment == kAfterMoveIn)
      want.push_back(u"removed " + path_text(old_dir_) + u", left by an extraction that was cut short");
    EXPECT_EQ(lines, want);
    if (moment == kAfterMoveIn) {
      expect_disc(disc, dest_, "GKVE", disc.image_size);
    } else {
      EXPECT_TRUE(previous_disc_at(dest_));
    }
    EXPECT_FALSE(fs::exists(new_dir_));
    EXPECT_FALSE(fs::exists(old_dir_));
    EXPECT_EQ(tidy_extraction_leftovers(dest_), std::vector<std::u16string>{});
  }

  // No disc in place and nothing to put back: what is there may be all there
  // is, and stays for the next extraction to clear.
  fs::remove_all(dest_);
  test::put_file(new_dir_ / "sys" / "main.dol", "half a disc");
  EXPECT_EQ(tidy_extraction_leftovers(dest_), std::vector<std::u16string>{});
  EXPECT_TRUE(fs::exists(new_dir_));
}

// The quick part only renames: the disc is in place and nothing is left
// beside it under a name an extraction uses, and the slow part removes what
// was set aside. A removal stopped (a launcher closed, or killed) leaves it
// in the deleting folder, which is never taken for a disc, not even once the
// disc is gone; the next removal finishes it, also when more was set aside
// meanwhile under the same name.
TEST_F(DiscExtractTest, TheLeftoversAreSetAsideAtOnceAndAStoppedRemovalLeavesNoDiscBehind) {
  fs::path deleting = dest_;
  deleting += ".deleting";
  make_previous_disc();
  for (int i = 0; i < 50; ++i) test::put_file(new_dir_ / "files" / std::to_string(i % 5) / (std::to_string(i) + ".bin"), "x");
  test::put_file(old_dir_ / "sys" / "main.dol", "an older disc");

  const ExtractionLeftovers set = set_aside_extraction_leftovers(dest_);
  EXPECT_EQ(set.lines, std::vector<std::u16string>{});
  EXPECT_TRUE(set.to_remove);
  EXPECT_FALSE(fs::exists(new_dir_));
  EXPECT_FALSE(fs::exists(old_dir_));
  EXPECT_TRUE(previous_disc_at(dest_));
  EXPECT_TRUE(fs::exists(deleting / "new" / "files" / "4" / "49.bin"));
  EXPECT_EQ(test::file_bytes(deleting / "old" / "sys" / "main.dol"), "an older disc");

  const std::atomic<bool> stop{true};
  EXPECT_EQ(remove_extraction_leftovers(dest_, &stop), std::vector<std::u16string>{});
  EXPECT_TRUE(fs::exists(deleting / "old" / "sys" / "main.dol"));

  // The disc goes meanwhile: the older disc set aside is not put back.
  fs::remove_all(dest_);
  EXPECT_EQ(set_aside_extraction_leftovers(dest_).lines, std::vector<std::u16string>{});
  EXPECT_FALSE(fs::exists(dest_));
  make_previous_disc();
  test::put_file(new_dir_ / "sys" / "main.dol", "half a disc");
  const std::u16string removed_new =
      u"removed " + path_text(new_dir_) + u", left by an extraction that was cut short";
  EXPECT_EQ(tidy_extraction_leftovers(dest_),
            (std::vector<std::u16string>{removed_new, removed_new,
                                         u"removed " + path_text(old_dir_) +
                                             u", left by an extraction that was cut short"}));
  EXPECT_FALSE(fs::exists(deleting));
  EXPECT_FALSE(fs::exists(new_dir_));
  EXPECT_TRUE(previous_disc_at(dest_));
  EXPECT_FALSE(set_aside_extraction_leftovers(dest_).to_remove);
}

}  // namespace
}  // namespace kvl
