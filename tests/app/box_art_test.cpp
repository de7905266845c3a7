// The cover cache and its search order, the size limits, the placeholder's
// pixels, and the download with a stand-in curl.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/box_art.h"
#include "core/platform.h"
#include "support/temp_dir.h"
#include "tests/app/cover_stand_in.h"
#include "support/png_writer.h"

namespace kvl {
namespace {

using test::make_png;
using test::TempDir;
using test::write_bytes;

// Opaque ARGB fills for the test PNGs; each search below tells which file won by the colour of
// pixel 0.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// Returns 0 for a null result and for an invalid image alike, so a miss reads as a colour that
// none of the fills above can equal.
std::uint32_t first_pixel(const CoverImage* image) { return image && image->valid ? image->pixels[0] : 0; }

TEST(Placeholder, ProbesMatchTheGradientAndGlow) {
  const CoverImage p = make_placeholder_cover();
  ASSERT_TRUE(p.valid);
  ASSERT_EQ(p.width, 300);
  ASSERT_EQ(p.height, 400);
  // One ARGB word per pixel: 300 × 400 = 120000.
  ASSERT_EQ(p.pixels.size(), 120000u);
  const struct {
    int x, y;
    std::uint32_t argb;
  } probes[] = {{0, 0, 0xFF262D39}, {299, 0, 0xFF262D39}, {0, 399, 0xFF151920},
                {299, 399, 0xFF151920}, {150, 132, 0xFF5A3A34}, {150, 0, 0xFF292E39}};
  for (const auto& probe : probes) {
    // Row-major indexing: the probe (150, 132) reads pixels[132 * 300 + 150] = pixels[39750].
    EXPECT_EQ(p.pixels[probe.y * 300 + probe.x], probe.argb) << probe.x << "," << probe.y;
  }
  Covers covers;
  // placeholder() hands back the same object on every call, not a fresh copy.
  EXPECT_EQ(&covers.placeholder(), &covers.placeholder());
  covers.clear();
  // clear() empties the cache yet keeps the placeholder, so it stays usable after a clear.
  EXPECT_TRUE(covers.placeholder_image.valid);
}

class CoverSearch : public ::testing::Test {
 protected:
  TempDir root;
  Covers covers;
  const CoverImage* find(std::u16string_view game) {
    // cover_key names the cache slot for the game; the candidate list is only walked when that
    // slot is empty.
    return covers.get(cover_key(root.path(), game), cover_candidates(root.path(), game));
  }
};

TEST_F(CoverSearch, CandidatesComeInOrder) {
  // The covers folder's <game>.png/.jpg/.jpeg come first, then the game folder's
  // cover.png/.jpg/.jpeg.
  const auto list = cover_candidates(root.path(), u"bdr4");
  const fs::path c = root / "covers", g = root / "bdr4";
  const std::vector<fs::path> expected{c / "bdr4.png", c / "bdr4.jpg", c / "bdr4.jpeg",
                                       g / "cover.png", g / "cover.jpg", g / "cover.jpeg"};
  EXPECT_EQ(list, expected);
  // The key is the game folder's path text, so each game gets its own cache slot.
  EXPECT_EQ(cover_key(root.path(), u"bdr4"), path_text(root / "bdr4"));
}

TEST_F(CoverSearch, CoversFolderWinsAndBrokenFilesAreSkipped) {
  write_bytes(root / "covers" / "kazvel.png", make_png(2, 2, kRed));
  write_bytes(root / "kazvel" / "cover.png", make_png(2, 2, kGreen));
  // Both files decode, and the covers folder comes earlier in the candidate order, so red wins.
  EXPECT_EQ(first_pixel(find(u"kazvel")), kRed);

  // A broken PNG gives way to the JPEG name beside it (decoding goes by content).
  write_bytes(root / "covers" / "bdr3.png", "not a picture");
  // PNG bytes under a .jpg name still decode.
  write_bytes(root / "covers" / "bdr3.jpg", make_png(2, 2, kBlue));
  EXPECT_EQ(first_pixel(find(u"bdr3")), kBlue);

  // Only the game folder has one; a folder in the way of a name is no file.
  fs::create_directories(root / "covers" / "bdr4.png");
  // This is the fourth candidate, reached because the first three are absent or are a folder.
  write_bytes(root / "bdr4" / "cover.jpg", make_png(2, 2, kGreen));
  EXPECT_EQ(first_pixel(find(u"bdr4")), kGreen);

  // No candidate exists, so the result is null, not the placeholder.
  EXPECT_EQ(find(u"kazvel2"), nullptr);
}

TEST_F(CoverSearch, ResultsAreCachedUntilCleared) {
  write_bytes(root / "covers" / "kazvel.png", make_png(3, 4, kRed));
  const CoverImage* first = find(u"kazvel");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 3);
  EXPECT_EQ(first->height, 4);
  fs::remove(root / "covers" / "kazvel.png");
  // The cached pointer comes back even though its file is gone.
  EXPECT_EQ(find(u"kazvel"), first);  // no file is looked at again

  EXPECT_EQ(find(u"bdr3"), nullptr);
  write_bytes(root / "covers" / "bdr3.png", make_png(2, 2, kBlue));
  EXPECT_EQ(find(u"bdr3"), nullptr);  // the failed search is kept too
  // One slot holds the decoded kazvel, the other the remembered miss for bdr3.
  ASSERT_EQ(covers.decoded.size(), 2u);

  covers.clear();
  EXPECT_EQ(find(u"kazvel"), nullptr);
  // After clear() both games are searched afresh: kazvel's file is gone and bdr3's now exists.
  EXPECT_EQ(first_pixel(find(u"bdr3")), kBlue);
}

TEST_F(CoverSearch, PicturesLargerThanACoverAreRefused) {
  CoverImage image;
  // kMaxCoverSide itself is accepted, so the limit is inclusive.
  EXPECT_TRUE(load_cover_file(write_bytes(root / "edge.png", make_png(kMaxCoverSide, 1, kRed)), image));
  EXPECT_FALSE(load_cover_file(write_bytes(root / "wide.png", make_png(kMaxCoverSide + 1, 1, kRed)), image));
  // A refused load leaves the output image invalid, even though the call before filled it.
  EXPECT_FALSE(image.valid);
  // A good small picture with a long tail: the file size alone refuses it.
  const fs::path big = write_bytes(root / "big.png", make_png(1, 1, kRed));
  // resize_file pads with zero bytes; the decoder tolerates that tail, so only the byte limit
  // decides.
  fs::resize_file(big, kMaxCoverBytes + 1);
  EXPECT_FALSE(load_cover_file(big, image));
  // Exactly kMaxCoverBytes passes; the byte limit is inclusive too.
  fs::resize_file(big, kMaxCoverBytes);
  EXPECT_TRUE(load_cover_file(big, image));
}

TEST(BoxArtTable, NamesAndArguments) {
  EXPECT_EQ(boxart_file_name(u"kazvel"), u"Kazvel%20-%20Skarnfall%20(USA).png");
  EXPECT_EQ(boxart_file_name(u"kazveleu"),
            u"Kazvel%20-%20Skarnfall%20-%20European%20Version%20(Europe)%20(En,Fr,De,Es,It).png");
  // The lookup is case-sensitive; an unknown or miscased game gives an empty name.
  EXPECT_EQ(boxart_file_name(u"Kazvel"), u"");
  EXPECT_EQ(boxart_file_name(u"other"), u"");
  // Downloads are limited to https, including redirects, with a 12 s total and 5 s connect time
  // limit, and at most 8388608 bytes (8 MiB). The output goes to a .part file.
  const std::vector<std::u16string> expected{
      u"-fsSL", u"--max-time", u"12", u"--connect-timeout", u"5", u"--proto", u"=https", u"--proto-redir",
      u"=https", u"--max-filesize", u"8388608", u"-o", u"/c/kazvel.part", u"https://h/x.png"};
  EXPECT_EQ(cover_curl_args("/c/kazvel.part", u"https://h/x.png").texts(), expected);
}

TEST(CoverFetch, StoresGoodDownloadsAndDropsFailedOnes) {
  test::CurlStandIn curl;
  TempDir covers;
  const std::vector<CoverFetchJob> jobs{{u"kazvel", u"https://art.example/good/1.png"},
                                        {u"bdr3", u"https://art.example/missing.png"},
                                        {u"bdr4", u"http://art.example/good/plain-http.png"},
                                        {u"kazvel2", u"https://art.example/good/2.png"}};
  std::atomic<bool> stop{false};
  bool stopped = true;
  // Of the four jobs, "missing" fails and the plain-http one is skipped, leaving 2 stored; stopped
  // starts true to prove the call writes it.
  EXPECT_EQ(fetch_cover_files(find_curl(), covers.path(), jobs, stop, &stopped), 2);
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(fs::is_regular_file(covers / "kazvel.png"));
  EXPECT_TRUE(fs::is_regular_file(covers / "kazvel2.png"));
  EXPECT_FALSE(fs::exists(covers / "bdr3.png"));
  // The .part file is removed after both failures and successes.
  EXPECT_FALSE(fs::exists(covers / "bdr3.part"));
  EXPECT_FALSE(fs::exists(covers / "kazvel.part"));
  // The plain-http address never reached curl.
  const std::string log = test::read_bytes(curl.log);
  EXPECT_EQ(log.find("plain-http"), std::string::npos);
  const std::string first = "-fsSL --max-time 12 --connect-timeout 5 --proto =https --proto-redir =https "
                            "--max-filesize 8388608 -o " + (covers / "kazvel.part").string() +
                            " https://art.example/good/1.png\n";
  EXPECT_EQ(log.substr(0, first.size()), first);
}

// A download that arrives yet is no cover is not kept under the cover's name
// (where it would be refused and fetched again at every start) and is
// reported as refused; a failed download is not a refusal.
TEST(CoverFetch, RefusedDownloadsAreRemovedAndReported) {
  test::CurlStandIn curl;
  TempDir covers;
  const std::vector<CoverFetchJob> jobs{{u"kazvel", u"https://art.example/broken.png"},
                                        {u"kazvel2", u"https://art.example/huge.png"},
                                        {u"bdr3", u"https://art.example/capped.png"},
                                        {u"bdr4", u"https://art.example/missing.png"},
                                        {u"kazveleu", u"https://art.example/good/5.png"}};
  std::atomic<bool> stop{false};
  bool stopped = true;
  std::vector<std::u16string> refused;
  // broken, huge and capped arrive but are refused; missing fails outright, so it is neither
  // stored nor refused.
  EXPECT_EQ(fetch_cover_files(find_curl(), covers.path(), jobs, stop, &stopped, &refused), 1);
  // Refused games are reported in job order.
  EXPECT_EQ(refused, (std::vector<std::u16string>{u"kazvel", u"kazvel2", u"bdr3"}));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(covers.path())) left.push_back(entry.path().filename().string());
  // Only the one good cover remains: refused files and .part files are all deleted.
  EXPECT_EQ(left, std::vector<std::string>{"kazveleu.png"});
}

TEST(CoverFetch, StopEndsAHangingDownloadAtOnce) {
  test::CurlStandIn curl;
  TempDir covers;
  const std::vector<CoverFetchJob> jobs{{u"kazvel", u"https://art.example/hang.png"},
                                        {u"bdr3", u"https://art.example/good/3.png"}};
  std::atomic<bool> stop{false};
  // stopped starts false so the true checked below shows the call set it.
  bool stopped = false;
  // -1 tells "never returned" apart from 0 stored.
  int stored = -1;
  const auto begin = std::chrono::steady_clock::now();
  std::thread worker([&] { stored = fetch_cover_files(find_curl(), covers.path(), jobs, stop, &stopped); });
  const auto deadline = begin + std::chrono::seconds(20);
  while (!fs::exists(curl.started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(curl.started));
  // The worker thread reads this atomic flag while the download hangs.
  stop = true;
  worker.join();
  // Far below the stand-in's 60 s and curl's own 12 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_TRUE(stopped);
  // The job after the stopped one never runs, so nothing is stored.
  EXPECT_EQ(stored, 0);
  EXPECT_FALSE(fs::exists(covers / "bdr3.png"));
  EXPECT_FALSE(fs::exists(covers / "kazvel.part"));
}

}  // namespace
}  // namespace kvl
