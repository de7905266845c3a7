// The setup job's steps on a synthetic disc: ISO and CISO read directly,
// anything else converted by a stand-in nodtool first into a private folder
// beside the disc folder that is gone after success and failure alike, and
// the statuses and lines of every way the job can fail.
#include "app/setup_steps.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "core/digest.h"
#include "core/process.h"
#include "project/disc_image.h"
#include "tests/app/flow_test_util.h"
#include "tests/project/synthetic_disc.h"
#include "tests/core/child_helpers.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

struct SetupFixture : ::testing::Test {
  test::TempDir tmp;
  test::SyntheticDisc disc;
  fs::path bin = tmp / "bin";
  fs::path root = tmp / "project";
  fs::path disc_dir = root / "kazvel" / "rom" / "disc";
  fs::path iso = tmp / "images" / "Kazvel (USA).iso";

  void SetUp() override {
    disc.disc_id = "GKVEQZ";
    disc.files = {{"audio/bgm.adp", 5000, {}}, {"opening.bnr", 6496, {}}};
    disc.build();
    fs::create_directories(iso.parent_path());
    disc.write_iso(iso);
    fs::create_directories(bin);
    fs::create_directories(root);
  }

  // The expected disc id and the SHA-1 of the synthetic main.dol are what the job checks the
  // extracted disc against; tests that want a mismatch overwrite disc_id afterwards.
  SetupValues values(const fs::path& image) {
    return {image, needs_conversion(image), root, disc_dir, u"GKVEQZ",
            sha1_hex(disc.dol().data(), disc.dol().size())};
  }

  // Entries beside the disc folder other than the disc folder itself.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    // With an error code instead of an exception, a rom folder that was never made yields an empty
    // list, so a failed setup that created nothing still counts as leaving nothing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(disc_dir.parent_path(), ec))
      if (e.path().filename() != "disc") names.push_back(e.path().filename().string());
    return names;
  }

  // A nodtool that records where it wrote, then copies or fails as told.
  void put_nodtool(const std::string& tail) {
    // The record's lines are the working folder, the verb, the source, the destination and then
    // the first ten characters of ls -ld on the destination's folder, such as drwx------, which
    // tests read back in that order.
    test::put_script(bin, "nodtool",
                     "printf '%s\\n' \"$PWD\" \"$@\" > '" + (tmp / "nodtool.args").string() + "'\n"
                     "ls -ld \"$(dirname \"$3\")\" | cut -c1-10 >> '" + (tmp / "nodtool.args").string() + "'\n" +
                         tail);
  }
};

TEST_F(SetupFixture, IsoAndCisoInAnyCaseAreExtractedWithoutConversion) {
  test::StandInPath path(bin);
  const fs::path upper = tmp / "images" / "DISC.CiSo";
  // The mixed-case extension shows that recognising a CISO image ignores case.
  disc.write_ciso(upper, 0x8000);
  for (const fs::path& image : {iso, upper}) {
    SCOPED_TRACE(image.string());
    // The first task list is only inspected; a fresh one is built for the run, and a single task
    // means no conversion step precedes extraction.
    const auto tasks = setup_tasks(values(image));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(wide_to_utf8(tasks[0].label), "Extracting the disc…");
    test::JobRun run = test::run_job(setup_tasks(values(image)));
    EXPECT_EQ(run.status, 0) << run.lines;
    EXPECT_NE(run.lines.find("[launcher] 7 files, "), std::string::npos) << run.lines;
    EXPECT_NE(run.lines.find(" MiB extracted\n[launcher] main.dol " +
                             wide_to_utf8(sha1_hex(disc.dol().data(), disc.dol().size()).substr(0, 12)) +
                             " matches the supported disc\n"),
              std::string::npos)
        << run.lines;
    EXPECT_TRUE(fs::is_regular_file(disc_dir / "files" / "opening.bnr"));
    // The extractor's texts stand in for the step's title, its percentages drive the bar.
    EXPECT_NE(std::find(run.steps.begin(), run.steps.end(), "Disc extracted"), run.steps.end());
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), 100), run.progress.end());
  }
}

TEST_F(SetupFixture, ConvertedImageLivesBesideTheDiscFolderAndGoesAfterSuccess) {
  put_nodtool("cp \"$2\" \"$3\"\n");
  test::StandInPath path(bin);
  const fs::path rvz = tmp / "images" / "Kazvel.rvz";
  fs::copy_file(iso, rvz);
  const auto tasks = setup_tasks(values(rvz));
  // Two tasks: the conversion, then the same extraction as for an ISO.
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(wide_to_utf8(tasks[0].label), "Converting the image to ISO…");

  test::JobRun run = test::run_job(setup_tasks(values(rvz)));
  ASSERT_EQ(run.status, 0) << run.lines;
  std::ifstream in(tmp / "nodtool.args");
  std::string cwd, verb, from, to, mode;
  std::getline(in, cwd), std::getline(in, verb), std::getline(in, from), std::getline(in, to), std::getline(in, mode);
  EXPECT_EQ(cwd, root.string());
  EXPECT_EQ(verb, "convert");
  EXPECT_EQ(from, rvz.string());
  // The converted image sits one folder down from the rom folder, in a sibling of the disc folder
  // rather than inside it.
  EXPECT_EQ(fs::path(to).parent_path().parent_path(), disc_dir.parent_path());
  EXPECT_EQ(fs::path(to).filename(), "disc.iso");
  // The conversion folder is readable only by its owner while the converter writes into it.
  EXPECT_EQ(mode, "drwx------");
  EXPECT_NE(run.lines.find("$ nodtool convert " + rvz.string() + " " + to + "\n"), std::string::npos) << run.lines;
  EXPECT_TRUE(fs::is_regular_file(disc_dir / "sys" / "main.dol"));
  // Nothing but the disc folder remains, so the conversion folder went once extraction succeeded.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SetupFixture, WitConvertedWbfsImageSetsUp) {
  if (!fs::exists("/usr/bin/wit")) GTEST_SKIP() << "wit is not installed";
  // The stand-in hands the conversion to a real converter of GameCube images.
  put_nodtool("exec /usr/bin/wit copy --quiet --overwrite --iso \"$2\" \"$3\"\n");
  test::StandInPath path(bin);
  const fs::path wia = tmp / "images" / "Kazvel.wbfs";
  std::string out;
  int code = -1;
  // A real WBFS image is made from the synthetic ISO, so the conversion runs on an actual non-ISO
  // format.
  ASSERT_TRUE(run_capture(u"/usr/bin/wit", {u"copy", u"--quiet", u"--wbfs", path_text(iso), path_text(wia)}, &out, &code));
  ASSERT_EQ(code, 0) << out;
  test::JobRun run = test::run_job(setup_tasks(values(wia)));
  EXPECT_EQ(run.status, 0) << run.lines;
  EXPECT_EQ(test::read_bytes(disc_dir / "sys" / "main.dol"),
            std::string(disc.dol().begin(), disc.dol().end()));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SetupFixture, FailuresEndWithTheirStatusAndLeaveNoConvertedImage) {
  const fs::path rvz = tmp / "images" / "Kazvel.rvz";
  fs::copy_file(iso, rvz);
  const fs::path no_ext = tmp / "images" / "Kazvel";
  fs::copy_file(iso, no_ext);
  struct Row {
    const char* name;
    std::string nodtool;  // empty: none on the path
    fs::path image;
    std::u16string disc_id;
    int status;
    const char* line;
  } rows[] = {
      {"no nodtool", "", rvz, u"GKVEQZ", 127,
       "[launcher] this image needs nodtool, which was not found. Install it with: cargo install --locked nodtool\n"},
      {"nodtool fails", "echo broken image; exit 3\n", rvz, u"GKVEQZ", 3, "broken image\n"},
      {"nodtool writes nothing", "exit 0\n", no_ext, u"GKVEQZ", 1, "[launcher] "},
      {"wrong disc after conversion", "cp \"$2\" \"$3\"\n", rvz, u"GXXEQZ", 1, "[launcher] "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row's script is removed first so that the row without a nodtool finds none in
    // bin.
    fs::remove(bin / "nodtool");
    if (!row.nodtool.empty()) put_nodtool(row.nodtool);
    test::StandInPath path(bin, "/usr/bin:/bin");
    SetupValues v = values(row.image);
    v.disc_id = row.disc_id;
    test::JobRun run = test::run_job(setup_tasks(v));
    EXPECT_EQ(run.status, row.status) << run.lines;
    EXPECT_NE(run.lines.find(row.line), std::string::npos) << run.lines;
    EXPECT_TRUE(leftovers().empty());
    // No row leaves a partly filled disc folder behind.
    EXPECT_FALSE(fs::exists(disc_dir));
  }
}

TEST_F(SetupFixture, CancelDuringConversionEndsTheConverterAndRemovesItsFolder) {
  put_nodtool("cp \"$2\" \"$3\"\nsleep 60 &\necho \"sleeper $!\"\nwait\n");
  test::StandInPath path(bin);
  const fs::path rvz = tmp / "images" / "Kazvel.rvz";
  fs::copy_file(iso, rvz);
  int sleeper = 0;
  test::JobRun run = test::run_job(setup_tasks(values(rvz)), [&](Job& job, test::JobRun& r, std::mutex& lock) {
    ASSERT_TRUE(test::wait_for([&] { return test::lines_of(r, lock).find("sleeper ") != std::string::npos; }));
    const std::string lines = test::lines_of(r, lock);
    // The eight characters skipped are those of "sleeper ", which leaves the process id at the
    // read position.
    sleeper = std::atoi(lines.c_str() + lines.find("sleeper ") + 8);
    job.cancel();
  });
  // A cancelled job ends with 130.
  EXPECT_EQ(run.status, 130);
  EXPECT_TRUE(test::wait_for([&] { return kvl_test::process_ended(sleeper); }, kvl_test::kPromptly));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(disc_dir));
}

TEST_F(SetupFixture, ConversionFolderCannotBeMadeFailsInOrder) {
  put_nodtool("cp \"$2\" \"$3\"\n");
  test::StandInPath path(bin);
  // A file where the game's rom folder should be.
  test::write_bytes(disc_dir.parent_path(), "not a folder");
  test::JobRun run = test::run_job(setup_tasks(values(tmp / "images" / "x.gcz")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.lines.find("[launcher] no folder for the converted image: "), std::string::npos) << run.lines;
}

TEST(ConversionDir, EachCallGetsANewPrivateFolder) {
  test::TempDir tmp;
  const fs::path disc_dir = tmp / "game" / "rom" / "disc";
  std::u16string error;
  // The rom folder does not exist yet, so the call creates the missing parents as well.
  const fs::path a = make_conversion_dir(disc_dir, &error);
  const fs::path b = make_conversion_dir(disc_dir, &error);
  ASSERT_FALSE(a.empty()) << wide_to_utf8(error);
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), disc_dir.parent_path());
  EXPECT_EQ(a.filename().string().rfind("disc.convert-", 0), 0u);
  // Only the owner may read, write or enter the folder.
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A launcher killed during a conversion leaves its folder beside the disc:
// the next setup, converting or not, removes those of processes that are
// gone and keeps a live one's.
TEST_F(SetupFixture, AConversionFolderOfAKilledLauncherGoesAtTheNextSetup) {
  put_nodtool("cp \"$2\" \"$3\"\n");
  test::StandInPath path(bin);
  const fs::path rvz = tmp / "images" / "Kazvel.rvz";
  fs::copy_file(iso, rvz);
  for (const fs::path& image : {iso, rvz}) {
    SCOPED_TRACE(image.string());
    // A child that exits at once and is reaped yields a process id that names no running process,
    // standing for a launcher killed mid-conversion.
    const pid_t killed = ::fork();
    if (killed == 0) _exit(0);
    int status = 0;
    ::waitpid(killed, &status, 0);
    // The folder name carries the id of the process that made it; the cleanup goes by that id to
    // tell stale folders from live ones.
    const fs::path stale = disc_dir.parent_path() / ("disc.convert-" + std::to_string(killed) + "-3");
    // Process 1 always runs on a Unix system, so this folder stands for a conversion that another
    // launcher is still doing.
    const fs::path live = disc_dir.parent_path() / "disc.convert-1-0";
    fs::create_directories(stale);
    test::write_bytes(stale / "disc.iso", "half an image");
    fs::create_directories(live);

    // Run for both an ISO and an RVZ image: the cleanup happens whether or not this setup
    // converts.
    test::JobRun run = test::run_job(setup_tasks(values(image)));
    EXPECT_EQ(run.status, 0) << run.lines;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_NE(run.lines.find("[launcher] removed a converted image left by a launcher that was stopped: " +
                             stale.string() + "\n"),
              std::string::npos)
        << run.lines;
    // The live folder is removed by hand so that the check below proves only that the job left
    // nothing of its own.
    fs::remove_all(live);
    EXPECT_TRUE(leftovers().empty());
  }
}

}  // namespace
}  // namespace kvl
