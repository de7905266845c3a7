// The mods download against real curl, a server on 127.0.0.1 and archives
// made by bsdtar and python: mods and patches put in place, a release
// lookup, hostile archives and names, a digest mismatch, a stalled server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "core/digest.h"
#include "core/file_copy.h"
#include "core/file_replace.h"
#include "project/project_lock.h"
#include "mods/patch_manifest.h"
#include "project/local_http_server.h"
#include "tests/mods/mods_page_fixture.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::u16string>;

class ModsDownload : public test::ModsPage {
 protected:
  void SetUp() override {
    ModsPage::SetUp();
    if (find_curl().empty() || find_tool(u"bsdtar").empty()) GTEST_SKIP() << "curl and bsdtar are needed";
    env_.set("KVL_ALLOW_LOCAL_HTTP", "1");
    image_ = make_disc();
    server_ = std::make_unique<test::LocalHttpServer>([this](const test::HttpRequest& request) {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = replies_.find(request.target);
      if (found != replies_.end()) return found->second;
      test::HttpReply missing;
      missing.status = 404;
      return missing;
    });
    page_.open();
  }

  void serve(const std::string& target, std::string body) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_[target].body = std::move(body);
  }

  // An archive made by bsdtar from the folder's contents; format by suffix.
  std::string archive_of(const std::string& folder, const std::string& name) {
    const fs::path out = dir_ / "archives" / name;
    fs::create_directories(out.parent_path());
    int code = 1;
    std::string output;
    EXPECT_TRUE(run_capture(find_tool(u"bsdtar"),
                            {u"-a", u"-cf", path_text(out), u"-C", path_text(dir_ / folder), u"."}, &output, &code,
                            60000));
    EXPECT_EQ(code, 0) << output;
    return test::read_bytes(out);
  }

  // Puts a catalog entry into the page's list as a row still to download and
  // switches it on.
  void offer(CatalogEntry entry) {
    // The page reads the catalog again before it applies: it holds what
    // the page shows.
    offered_.push_back(entry);
    std::string json = R"({"mods":[)";
    for (const CatalogEntry& c : offered_) {
      auto field = [&json](const char* key, const std::u16string& value) {
        json += std::string("\"") + key + "\":\"" + wide_to_utf8(value) + "\",";
      };
      json += "{";
      field("id", c.id);
      field("name", c.name);
      field("version", c.version);
      field("url", c.url);
      field("folder", c.folder);
      field("sha256", c.sha256);
      if (c.is_patch) json += R"("kind":"patch",)";
      json += R"("release":{)";
      field("owner", c.owner);
      field("repo", c.repo);
      field("asset", c.asset);
      field("file", c.file);
      json.back() = '}';
      json += R"(,"disc_id":"GKVEQZ"},)";
    }
    json.back() = ']';
    catalog(json + "}");
    page_.list.catalog.push_back(entry);
    ModEntry row;
    row.id = entry.id;
    row.name = entry.name;
    row.is_patch = entry.is_patch;
    row.in_catalog = true;
    row.catalog_index = page_.list.catalog.size() - 1;
    page_.list.entries.push_back(row);
    page_.list.toggle(entry.id);
  }

  CatalogEntry mod_entry(const std::string& id, const std::string& url) {
    CatalogEntry c;
    c.id = utf8_to_wide(id);
    c.name = c.id;
    c.disc_ids = {u"GKVEQZ"};
    c.url = utf8_to_wide(url);
    return c;
  }

  std::string url(const std::string& target) { return server_->url(target); }

  // A file in the folder of its own that a download has in the private
  // temporary folder; empty while there is none.
  static fs::path download_file(const std::string& name) {
    std::error_code ec;
    for (fs::directory_iterator it(private_temp_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (fs::exists(it->path() / name, ec)) return it->path() / name;
    }
    return {};
  }

  std::string image_;
  std::vector<CatalogEntry> offered_;
  std::mutex lock_;
  std::map<std::string, test::HttpReply> replies_;
  std::unique_ptr<test::LocalHttpServer> server_;
};

TEST_F(ModsDownload, AModFromAZipIsInstalledAndApplied) {
  dir_.write("src/Pack-1.0/other/mod.txt", "name=Other\ndisc_id=GKVEQZ\n");
  dir_.write("src/Pack-1.0/deep/PACK/mod.txt", "name=Pack\ndisc_id=GKVEQZ\n");
  dir_.write("src/Pack-1.0/deep/PACK/disc/files/a.bin", "new bytes");
  serve("/pack.zip", archive_of("src", "pack.zip"));
  dir_.write("root/mods/pack/mod.txt", "name=Pack\nversion=0.9\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/pack/stale.txt", "from the old version");
  offer(mod_entry("pack", url("/pack.zip")));

  // The old version is a local row: only a download (as for an update)
  // reaches it.
  page_.download({u"pack"});
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(step_labels_, (Ids{u"Downloading pack…", u"Unpacking pack…"}));
  // The folder named like the id wins over the one found first, and the old
  // folder is replaced whole.
  EXPECT_EQ(test::read_bytes(root() / "mods/pack/mod.txt"), "name=Pack\ndisc_id=GKVEQZ\n");
  EXPECT_FALSE(fs::exists(root() / "mods/pack/stale.txt"));
  EXPECT_EQ(page_.list.applied_ids, Ids{u"pack"});
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_TRUE(fs::exists(disc() / "mods.manifest"));
  EXPECT_NE(settings_text().find("mods.kazvel=pack\n"), std::string::npos);
}

TEST_F(ModsDownload, APatchFromAReleaseIsNamedAfterItsTag) {
  dir_.write("src/a/b/c/VANILLA.XDELTA", "patch bytes");
  serve("/dl/Pack.tar.gz", archive_of("src", "Pack.tar.gz"));
  serve("/repos/owner/repo/releases/latest",
        R"({"tag_name":"v2.1.0","html_url":"https://h/p","assets":[{"browser_download_url":")" +
            url("/dl/Pack.tar.gz") + R"("}]})");
  page_.release_api_base = utf8_to_wide(url(""));
  CatalogEntry c = mod_entry("pack-patch", "");
  c.name = u"Pack";
  c.is_patch = true;
  c.owner = u"owner";
  c.repo = u"repo";
  c.asset = u"Pack.tar.gz";
  offer(c);

  page_.on_action(33);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(step_labels_, (Ids{u"Asking GitHub for Pack…", u"Downloading Pack…", u"Unpacking Pack…"}));
  EXPECT_EQ(test::read_bytes(root() / "patches/GKVEQZ/Pack-2.1.0.xdelta"), "patch bytes");
  EXPECT_NE(job_lines_.find(u"[launcher] Pack 2.1.0: " + utf8_to_wide(url("/dl/Pack.tar.gz")) + u"\n"),
            std::u16string::npos);
  EXPECT_NE(job_lines_.find(u"[launcher] patch: Pack-2.1.0.xdelta\n"), std::u16string::npos);
}

// A tag from the network and a name from the catalog make one plain file name.
TEST_F(ModsDownload, AHostileTagStaysInsideThePatchesFolder) {
  dir_.write("src/vanilla.xdelta", "patch bytes");
  serve("/dl/p.zip", archive_of("src", "p.zip"));
  serve("/repos/o/r/releases/latest",
        R"({"tag_name":"../../../../evil","assets":[{"browser_download_url":")" + url("/dl/p.zip") + R"("}]})");
  page_.release_api_base = utf8_to_wide(url(""));
  CatalogEntry c = mod_entry("x", "");
  c.name = u"a/b";
  c.is_patch = true;
  c.owner = u"o";
  c.repo = u"r";
  c.asset = u"p.zip";
  offer(c);
  page_.on_action(33);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_TRUE(fs::exists(root() / "patches/GKVEQZ/a_b-.._.._.._.._evil.xdelta"));
  EXPECT_FALSE(fs::exists(dir_ / "evil.xdelta"));
}

TEST_F(ModsDownload, ADigestMismatchInstallsNothing) {
  dir_.write("src/m/mod.txt", "name=M\ndisc_id=GKVEQZ\n");
  const std::string zip = archive_of("src", "m.zip");
  serve("/m.zip", zip);
  CatalogEntry c = mod_entry("m", url("/m.zip"));
  c.sha256 = std::u16string(64, u'0');
  offer(c);
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  const std::u16string actual = sha256_hex(zip.data(), zip.size());
  EXPECT_NE(job_lines_.find(u"[launcher] m: the download's SHA-256 is " + actual + u", and the catalog expects " +
                            c.sha256 + u"; nothing was installed\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_FALSE(fs::exists(root() / "mods/m"));
  EXPECT_EQ(page_.status, u"The mods could not be downloaded.");
  EXPECT_TRUE(page_.list.applied_ids.empty());

  // The right digest, in capitals as a catalog may write it, is accepted.
  std::u16string upper = actual;
  for (char16_t& ch : upper) ch = (ch >= u'a' && ch <= u'f') ? char16_t(ch - 32) : ch;
  page_.list.catalog[0].sha256 = upper;
  page_.download({u"m"});
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_TRUE(fs::exists(root() / "mods/m/mod.txt"));
}

// Members with "..", an absolute path and a link to "/" never land outside
// the staging folder, and no link reaches the mods folder.
TEST_F(ModsDownload, AHostileArchiveStaysInItsStagingFolder) {
  const fs::path tar = dir_ / "archives/hostile.tar";
  fs::create_directories(tar.parent_path());
  const std::string script =
      "import io, sys, tarfile\n"
      "t = tarfile.open(sys.argv[1], 'w')\n"
      "def put(name, data=b''):\n"
      "    i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
      "put('evil/mod.txt', b'name=Evil\\ndisc_id=GKVEQZ\\n')\n"
      "put('../escape.txt', b'x')\n"
      "put(sys.argv[2], b'x')\n"
      "l = tarfile.TarInfo('evil/rootlink'); l.type = tarfile.SYMTYPE; l.linkname = '/'; t.addfile(l)\n"
      "t.close()\n";
  int code = 1;
  std::string output;
  ASSERT_TRUE(run_capture(find_tool(u"python3"),
                          {u"-c", utf8_to_wide(script), path_text(tar), path_text(dir_ / "absolute-escape.txt")},
                          &output, &code, 60000));
  ASSERT_EQ(code, 0) << output;
  serve("/h.tar", test::read_bytes(tar));
  offer(mod_entry("evil", url("/h.tar")));
  page_.on_action(33);
  run_job();
  EXPECT_FALSE(fs::exists(dir_ / "absolute-escape.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "tmp/escape.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "mods/evil/rootlink", ec)));
}

// bsdtar refuses a zip member with ".."; python's zipfile would unpack the
// rest under changed names, so it is not tried and nothing is installed.
// A "folder" member that is a link leads nowhere outside the archive.
TEST_F(ModsDownload, RefusedZipAndALinkedFolderInstallNothing) {
  const fs::path zip = dir_ / "archives/dots.zip";
  fs::create_directories(zip.parent_path());
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "z.writestr('evil/mod.txt', 'name=Evil\\ndisc_id=GKVEQZ\\n')\n"
      "z.writestr('../escape.txt', 'x')\n"
      "z.close()\n";
  int code = 1;
  std::string output;
  ASSERT_TRUE(run_capture(find_tool(u"python3"), {u"-c", utf8_to_wide(script), path_text(zip)}, &output, &code, 60000));
  ASSERT_EQ(code, 0) << output;
  serve("/dots.zip", test::read_bytes(zip));
  offer(mod_entry("evil", url("/dots.zip")));
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  EXPECT_EQ(job_lines_.find(u"zipfile"), std::u16string::npos) << wide_to_utf8(job_lines_);
  EXPECT_NE(job_lines_.find(u"KazvelLauncher-evil.zip could not be unpacked: bsdtar exited with status 1"), std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_FALSE(fs::exists(root() / "mods/evil"));

  dir_.write("outside/mod.txt", "name=Outside\ndisc_id=GKVEQZ\n");
  fs::create_directories(dir_ / "linked");
  fs::create_symlink(dir_ / "outside", dir_ / "linked/pack");
  serve("/linked.tar", archive_of("linked", "linked.tar"));
  CatalogEntry c = mod_entry("linked", url("/linked.tar"));
  c.folder = u"pack";
  offer(c);
  job_lines_.clear();
  page_.download({u"linked"});
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] linked: the catalog's folder pack leads out of the archive\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_FALSE(fs::exists(root() / "mods/linked"));
}

TEST_F(ModsDownload, UnsafeFolderMemberAndMissingFiles) {
  dir_.write("src/readme.txt", "no mod here");
  serve("/a.zip", archive_of("src", "a.zip"));
  CatalogEntry c = mod_entry("a", url("/a.zip"));
  c.folder = u"../../..";
  offer(c);
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] a: the catalog's folder ../../.. is not a plain path inside the archive\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);

  page_.list.catalog[0].folder.clear();
  job_lines_.clear();
  page_.download({u"a"});
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] a holds no mod.txt\n"), std::u16string::npos);

  page_.list.catalog[0].is_patch = true;
  page_.list.catalog[0].file = u"fix.xdelta";
  job_lines_.clear();
  page_.download({u"a"});
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] fix.xdelta is not in the archive\n"), std::u16string::npos);

  // An address that is not https (nor the test server) never reaches curl.
  page_.list.catalog[0].url = u"file:///etc/passwd";
  job_lines_.clear();
  page_.download({u"a"});
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] a: the download address is not an https address\n"), std::u16string::npos);
}

// A catalog patch, from mods.json as the player has it, with a patch applied
// before it.
class CatalogPatch : public ModsDownload {
 protected:
  void SetUp() override {
    ModsDownload::SetUp();
    if (IsSkipped()) return;
    if (find_tool(u"xdelta3").empty()) GTEST_SKIP() << "xdelta3 is not installed";
    ASSERT_TRUE(patch_from_disc(image_, dir_ / "src/vanilla.xdelta"));
    serve("/remix.zip", archive_of("src", "remix.zip"));
    ASSERT_TRUE(patch_from_disc(image_, root() / "patches/Old.xdelta"));
    catalog(R"({"mods":[{"id":"remix","name":"Skarn: Remix","version":"1.0","kind":"patch",)"
            R"("disc_id":"GKVEQZ","url":")" + url("/remix.zip") + R"("}]})");
    page_.open();
    click_row(u"patch:Old.xdelta");
    page_.on_action(33);
    ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
    ASSERT_EQ(read_patch_delta(disc()), old_patch());
    page_.open();
    click_row(u"remix");
    page_.on_action(33);
    ASSERT_EQ(fake_.jobs.size(), 1u);
  }
  fs::path old_patch() const { return root() / "patches/Old.xdelta"; }
  fs::path remix_patch() const { return root() / "patches/GKVEQZ/Skarn_ Remix-1.0.xdelta"; }
};

// The download writes a name made safe for a file ("Skarn_ Remix-1.0.xdelta");
// the list takes that file as the catalog row's, so the patch applies.
TEST_F(CatalogPatch, ANameWithAColonIsThatRowsFileAndApplies) {
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  ASSERT_TRUE(fs::is_regular_file(remix_patch()));
  EXPECT_EQ(page_.list.find(u"patch:Skarn_ Remix-1.0.xdelta"), nullptr);
  ASSERT_EQ(fake_.jobs.size(), 1u);  // the check of the downloaded patch
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(page_.patch_status, u"The patch is made from this disc.");
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(read_patch_delta(disc()), remix_patch());
  EXPECT_EQ(page_.list.applied_patch_id, u"remix");
  EXPECT_NE(settings_text().find("patch.kazvel=" + remix_patch().string() + "\n"), std::string::npos);

  // Opened again, the row is local and on: nothing to download or apply.
  page_.open();
  const ModEntry* row = page_.list.find(u"remix");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->local);
  EXPECT_TRUE(same_file(row->patch_file, remix_patch()));
  EXPECT_EQ(page_.list.selected_patch_id, u"remix");
  EXPECT_EQ(page_.list.find(u"patch:Skarn_ Remix-1.0.xdelta"), nullptr);
}

// A chosen patch that is not there after its download is not "no patch": the
// one applied before stays in force, and the page says why.
TEST_F(CatalogPatch, APatchMissingAfterItsDownloadKeepsTheAppliedOne) {
  EXPECT_EQ(run_job([this] { fs::remove(remix_patch()); }), 0) << wide_to_utf8(job_lines_);
  EXPECT_TRUE(fake_.jobs.empty());
  EXPECT_EQ(read_patch_delta(disc()), old_patch());
  EXPECT_NE(settings_text().find("patch.kazvel=" + old_patch().string() + "\n"), std::string::npos);
  EXPECT_EQ(page_.list.applied_patch_id, u"patch:Old.xdelta");
  EXPECT_EQ(page_.applied_patch, old_patch());
  EXPECT_EQ(page_.status, u"The patch was not applied.");
  EXPECT_EQ(page_.patch_status,
            u"Skarn: Remix is not in the patches folder, so it was not applied. The patch applied before stays.");
  EXPECT_TRUE(logged(u"[launcher] patch: " + page_.patch_status + u"\n"));
}

// A disk that fills while the patch is copied leaves nothing at its name
// (nor a temporary beside it), so the row is not taken for a local patch; a
// temporary that a killed launcher left is removed by the next copy.
TEST_F(CatalogPatch, APatchCutShortIsNeverAtItsName) {
  set_write_allowance(100);
  const int status = run_job();
  set_write_allowance(-1);
  EXPECT_EQ(status, 1);
  EXPECT_NE(job_lines_.find(u"[launcher] cannot write " + path_text(remix_patch()) + u": No space left on device\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_TRUE(fs::is_empty(root() / "patches/GKVEQZ"));
  page_.open();
  EXPECT_FALSE(page_.list.find(u"remix")->local);
  EXPECT_EQ(read_patch_delta(disc()), old_patch());

  // A temporary of a process that is gone (pid 2^22+1 is above any pid_max
  // default) is removed; an empty file at the name, which no patch is, is
  // neither listed nor kept.
  dir_.write("root/patches/GKVEQZ/.Skarn_ Remix-1.0.xdelta.kvl-part-4194305", "cut");
  dir_.write("root/patches/GKVEQZ/Skarn_ Remix-1.0.xdelta", "");
  page_.open();
  EXPECT_FALSE(page_.list.find(u"remix")->local);
  click_row(u"remix");
  page_.on_action(33);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(remix_patch()), test::read_bytes(dir_ / "src/vanilla.xdelta"));
  EXPECT_FALSE(fs::exists(root() / "patches/GKVEQZ/.Skarn_ Remix-1.0.xdelta.kvl-part-4194305"));
}

// A new version is put together beside the old one and swapped in whole: a
// disk that fills midway keeps the old version byte for byte; a folder of
// the player's at the mod's name is never replaced.
TEST_F(ModsDownload, AnInstallReplacesOnlyTheModsOwnFolderAndOnlyWhenWhole) {
  dir_.write("src/m/mod.txt", "name=M\nversion=2\ndisc_id=GKVEQZ\n");
  dir_.write("src/m/disc/files/a.bin", std::string(4000, 'n'));
  serve("/m.zip", archive_of("src", "m.zip"));
  dir_.write("root/mods/m/mod.txt", "name=M\nversion=1\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/m/disc/files/a.bin", "old");
  offer(mod_entry("m", url("/m.zip")));
  page_.download({u"m"});
  set_write_allowance(1000);
  const int status = run_job();
  set_write_allowance(-1);
  EXPECT_EQ(status, 1);
  EXPECT_NE(job_lines_.find(u"[launcher] cannot write " + path_text(root() / "mods/m") +
                            u": No space left on device\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(root() / "mods/m/mod.txt"), "name=M\nversion=1\ndisc_id=GKVEQZ\n");
  EXPECT_EQ(test::read_bytes(root() / "mods/m/disc/files/a.bin"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "mods"), fs::directory_iterator()), 1);

  page_.download({u"m"});
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(root() / "mods/m/disc/files/a.bin"), std::string(4000, 'n'));
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "mods"), fs::directory_iterator()), 1);

  // The player's folders: no mod.txt, or one for another disc.
  for (const char* own : {"notes.txt", "mod.txt"}) {
    fs::remove_all(root() / "mods/m");
    dir_.write(std::string("root/mods/m/") + own, "disc_id=GXXXXX\n");
    job_lines_.clear();
    page_.list.clear();
    offer(mod_entry("m", url("/m.zip")));
    page_.download({u"m"});
    EXPECT_EQ(run_job(), 1);
    EXPECT_NE(job_lines_.find(u"[launcher] m: " + path_text(root() / "mods/m") +
                              u" is not an install of this mod (it has no mod.txt for its disc), so it is left as "
                              u"it is and nothing was installed\n"),
              std::u16string::npos)
        << wide_to_utf8(job_lines_);
    EXPECT_EQ(test::read_bytes(root() / "mods/m" / own), "disc_id=GXXXXX\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "mods/m"), fs::directory_iterator()), 1);
  }
}

// A tar that the server cut between two members (no Content-Length, no
// end-of-archive blocks) unpacks without a word: it is refused, and nothing
// is installed or reported applied.
TEST_F(ModsDownload, ATarCutShortIsRefused) {
  dir_.write("src/cut/mod.txt", "name=Cut\ndisc_id=GKVEQZ\n");
  dir_.write("src/cut/disc/files/a.bin", std::string(3000, 'a'));
  dir_.write("src/cut/disc/files/b.bin", std::string(3000, 'b'));
  const std::string tar = archive_of("src", "cut.tar");
  // Where the last member's header starts: a cut there leaves whole members.
  std::size_t last = 0;
  for (std::size_t at = 0; at + 512 <= tar.size(); at += 512) {
    if (tar.compare(at + 257, 5, "ustar") == 0) last = at;
  }
  ASSERT_GT(last, 0u);
  offer(mod_entry("cut", url("/cut.tar")));
  for (const std::size_t cut : {last, last + 512, tar.size() - 1024 + 1}) {
    serve("/cut.tar", tar.substr(0, cut));
    job_lines_.clear();
    page_.download({u"cut"});
    EXPECT_EQ(run_job(), 1) << cut;
    EXPECT_NE(job_lines_.find(u"[launcher] cut: the download ended early: the archive is cut short; nothing was "
                              u"installed\n"),
              std::u16string::npos)
        << wide_to_utf8(job_lines_);
    EXPECT_FALSE(fs::exists(root() / "mods/cut"));
    EXPECT_EQ(page_.status, u"The mods could not be downloaded.");
  }
  serve("/cut.tar", tar);
  page_.download({u"cut"});
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
}

// A tar whose second member's size wraps a 64-bit offset back one block
// once made the check walk between two headers for ever: it is refused at
// once. A cancel that comes while a whole tar is checked ends the step as
// cancelled, with nothing unpacked.
TEST_F(ModsDownload, AHostileTarSizeIsRefusedAndTheCheckHearsCancel) {
  // Two ustar headers; the second's size in base-256 is 0xFFFFFFFFFFFFFC00.
  std::string first(512, '\0'), second(512, '\0');
  first[0] = 'a';
  second[0] = 'b';
  second.replace(124, 12, std::string("\x80\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFC\0", 12));
  for (std::string* h : {&first, &second}) {
    if (!(*h)[124]) h->replace(124, 12, std::string("00000000000\0", 12));
    h->replace(257, 6, std::string("ustar\0", 6));
    h->replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (unsigned char c : *h) sum += c;
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    h->replace(148, 7, std::string(field, 7));
  }
  serve("/wraps.tar", first + second);
  offer(mod_entry("wraps", url("/wraps.tar")));
  page_.download({u"wraps"});
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] wraps: the archive is damaged: a member's size is out of range; nothing "
                            u"was installed\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_FALSE(fs::exists(root() / "mods/wraps"));
  EXPECT_EQ(page_.status, u"The mods could not be downloaded.");

  dir_.write("src/whole/mod.txt", "name=Whole\ndisc_id=GKVEQZ\n");
  serve("/whole.tar", archive_of("src", "whole.tar"));
  offer(mod_entry("whole", url("/whole.tar")));
  page_.download({u"whole"});
  ASSERT_FALSE(fake_.jobs.empty());
  std::vector<Task> tasks = std::move(fake_.jobs.back().tasks);
  fake_.jobs.pop_back();
  ASSERT_EQ(tasks.size(), 2u);
  Job job;
  job_lines_.clear();
  job.on_line = [this](const std::u16string& line) { job_lines_ += line; };
  ASSERT_EQ(tasks[0].run(job), 0) << wide_to_utf8(job_lines_);
  job.cancelled = true;
  EXPECT_EQ(tasks[1].run(job), kJobCancelled);
  EXPECT_EQ(job_lines_.find(u"[launcher]"), std::u16string::npos) << wide_to_utf8(job_lines_);
  const fs::path unpacked = download_file("KazvelLauncher-whole");
  ASSERT_FALSE(unpacked.empty());
  EXPECT_TRUE(fs::is_empty(unpacked));
  EXPECT_FALSE(fs::exists(root() / "mods/whole"));
}

// The catalog changed while the page was open: what is applied is what the
// page showed, or the page says why nothing was.
TEST_F(ModsDownload, ACatalogChangedWhileThePageIsOpen) {
  dir_.write("src/m/mod.txt", "name=M\ndisc_id=GKVEQZ\n");
  serve("/m.zip", archive_of("src", "m.zip"));
  const std::string listed = R"({"mods":[{"id":"m","name":"M","disc_id":"GKVEQZ","url":")" + url("/m.zip") + R"("}]})";
  catalog(listed);
  page_.open();
  click_row(u"m");
  for (const std::string& now : {std::string(R"({"mods":[]})"), std::string(R"({"mods":[{"id":"m2","name":"M","disc_id":"GKVEQZ","url":")") + url("/m.zip") + R"("}]})",
                                 std::string(R"({"mods":[{"id":"m","name":"M","version":"2","disc_id":"GKVEQZ","url":")") + url("/m.zip") + R"("}]})"}) {
    catalog(listed);
    page_.open();
    click_row(u"m");
    catalog(now);
    page_.on_action(33);
    EXPECT_TRUE(fake_.jobs.empty());
    EXPECT_EQ(page_.status, u"Nothing was applied: the catalog changed while the page was open (M). The list shows it "
                            u"as it is now.");
    EXPECT_FALSE(fs::exists(root() / "mods/m"));
  }

  // An archive whose mod is for another disc is installed as shown, but the
  // list cannot apply it: the page says so.
  dir_.write("src/m/mod.txt", "name=M\ndisc_id=GXXXXX\n");
  serve("/m.zip", archive_of("src", "m.zip"));
  catalog(listed);
  page_.open();
  click_row(u"m");
  page_.on_action(33);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(page_.status, u"Nothing was applied: M was downloaded, but the list does not hold it as a mod for this "
                          u"disc now.");
  EXPECT_TRUE(page_.list.applied_ids.empty());
  EXPECT_EQ(settings_text().find("mods.kazvel=m"), std::string::npos);
}

// Two catalog patches whose names make one file name: the later is left out
// and named, so its download can never take the applied one's file.
TEST_F(CatalogPatch, ASecondPatchOfTheSameFileNameIsLeftOut) {
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(read_patch_delta(disc()), remix_patch());
  const std::string applied = test::read_bytes(remix_patch());

  ASSERT_TRUE(patch_from_disc(image_, dir_ / "other/vanilla.xdelta", 'Q'));
  serve("/other.zip", archive_of("other", "other.zip"));
  catalog(R"({"mods":[{"id":"remix","name":"Skarn: Remix","version":"1.0","kind":"patch",)"
          R"("disc_id":"GKVEQZ","url":")" + url("/remix.zip") + R"("},)"
          R"({"id":"remix-b","name":"skarn_ remix","version":"1.0","kind":"patch",)"
          R"("disc_id":"GKVEQZ","url":")" + url("/other.zip") + R"("}]})");
  page_.open();
  EXPECT_EQ(page_.list.find(u"remix-b"), nullptr);
  EXPECT_TRUE(logged(u"[launcher] mods.json: the entry \"remix-b\" is left out: its patch file would have the name "
                     u"of the patch file of \"remix\"\n"));
  EXPECT_EQ(page_.list.applied_patch_id, u"remix");
  EXPECT_EQ(test::read_bytes(remix_patch()), applied);
}

// Pack and Pack-Lite: each row owns its own file, and a download whose name
// another row's file already has is refused, that file kept byte for byte.
TEST_F(ModsDownload, EachPatchRowOwnsItsOwnFile) {
  if (find_tool(u"xdelta3").empty()) GTEST_SKIP() << "xdelta3 is not installed";
  ASSERT_TRUE(patch_from_disc(image_, dir_ / "lite/vanilla.xdelta", 'L'));
  ASSERT_TRUE(patch_from_disc(image_, dir_ / "pack/vanilla.xdelta", 'K'));
  serve("/lite.zip", archive_of("lite", "lite.zip"));
  serve("/pack.zip", archive_of("pack", "pack.zip"));
  const std::string both = R"({"mods":[{"id":"pack","name":"Pack","version":"1.0","kind":"patch",)"
                           R"("disc_id":"GKVEQZ","url":")" + url("/pack.zip") + R"("},)"
                           R"({"id":"lite","name":"Pack-Lite","version":"1.0","kind":"patch",)"
                           R"("disc_id":"GKVEQZ","url":")" + url("/lite.zip") + R"("}]})";
  catalog(both);
  page_.open();
  click_row(u"lite");
  page_.on_action(33);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  const fs::path lite = root() / "patches/GKVEQZ/Pack-Lite-1.0.xdelta";
  EXPECT_EQ(read_patch_delta(disc()), lite);
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_TRUE(page_.patch_status.empty() || page_.patch_status == u"The patch is made from this disc.");
  EXPECT_EQ(page_.list.applied_patch_id, u"lite");
  ASSERT_NE(page_.list.find(u"pack"), nullptr);
  EXPECT_FALSE(page_.list.find(u"pack")->local);

  // Pack fetches and applies its own patch.
  click_row(u"pack");
  page_.on_action(33);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(read_patch_delta(disc()), root() / "patches/GKVEQZ/Pack-1.0.xdelta");
  EXPECT_EQ(test::read_bytes(root() / "patches/GKVEQZ/Pack-1.0.xdelta"), test::read_bytes(dir_ / "pack/vanilla.xdelta"));
  EXPECT_EQ(page_.list.applied_patch_id, u"pack");

  // A Pack release tagged "Lite-1.0" would be saved as Pack-Lite's file.
  fs::remove(root() / "patches/GKVEQZ/Pack-1.0.xdelta");
  page_.open();
  std::string tagged = both;
  tagged.replace(tagged.find(R"("version":"1.0")"), 15, R"("version":"Lite-1.0")");
  catalog(tagged);
  page_.open();
  click_row(u"pack");
  page_.on_action(33);
  job_lines_.clear();
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] Pack: its patch would be saved as Pack-Lite-1.0.xdelta, which the list "
                            u"takes as the file of Pack-Lite; nothing was downloaded\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(lite), test::read_bytes(dir_ / "lite/vanilla.xdelta"));
  EXPECT_EQ(page_.status, u"The mods could not be downloaded.");
}

// "Pack" at version "Lite-1.0" would be saved as Pack-Lite-1.0.xdelta, the
// name the list takes as Pack-Lite's file: refused before anything is
// downloaded, naming both rows, and Pack-Lite's row stays as it was.
TEST_F(ModsDownload, ADownloadUnderAnotherRowsFileNameIsRefused) {
  dir_.write("pack/vanilla.xdelta", "pack bytes");
  serve("/pack.zip", archive_of("pack", "pack.zip"));
  catalog(R"({"mods":[{"id":"pack","name":"Pack","version":"Lite-1.0","kind":"patch",)"
          R"("disc_id":"GKVEQZ","url":")" + url("/pack.zip") + R"("},)"
          R"({"id":"lite","name":"Pack-Lite","version":"1.0","kind":"patch",)"
          R"("disc_id":"GKVEQZ","url":")" + url("/lite.zip") + R"("}]})");
  page_.open();
  click_row(u"pack");
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] Pack: its patch would be saved as Pack-Lite-1.0.xdelta, which the list "
                            u"takes as the file of Pack-Lite; nothing was downloaded\n"),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_FALSE(fs::exists(root() / "patches/GKVEQZ/Pack-Lite-1.0.xdelta"));
  EXPECT_EQ(page_.status, u"The mods could not be downloaded.");
  page_.open();
  EXPECT_FALSE(page_.list.find(u"lite")->local);
  EXPECT_FALSE(page_.list.find(u"pack")->local);
}

// Two launchers of one user share the private temporary folder. Each
// download's archive and unpacked tree are its own: what is installed is the
// file whose digest was checked, and one job's tidy leaves the other's files
// alone. What a launcher that is gone left there is removed.
TEST_F(ModsDownload, TwoLaunchersDownloadingOneIdKeepTheirOwnFiles) {
  dir_.write("a/m/mod.txt", "name=A\ndisc_id=GKVEQZ\n");
  dir_.write("b/m/mod.txt", "name=B\ndisc_id=GKVEQZ\n");
  const std::string a_zip = archive_of("a", "a.zip");
  serve("/a.zip", a_zip);
  serve("/b.zip", archive_of("b", "b.zip"));
  CatalogEntry mine_entry = mod_entry("m", url("/a.zip"));
  mine_entry.sha256 = sha256_hex(a_zip.data(), a_zip.size());
  offer(mine_entry);

  // The other launcher: another game folder and catalog, the same temporary folder.
  LauncherState other_state;
  other_state.project.emplace(dir_ / "root2", u"kazvel");
  fs::create_directories(other_state.project->disc_dir());
  fs::copy_file(disc() / "disc.manifest", other_state.project->disc_dir() / "disc.manifest");
  FakeHost other_host;
  PickerScreen other_picker{&other_host.host};
  GeckosScreen other_geckos{&other_host.host, &other_state};
  ModsScreen other{&other_host.host, &other_state, &other_picker, &other_geckos};
  dir_.write("catalog2/mods.json", R"({"mods":[{"id":"m","disc_id":"GKVEQZ","url":")" + url("/b.zip") + R"("}]})");
  other.catalog_file = dir_ / "catalog2/mods.json";
  other.open();
  other.on_action(20);

  const fs::path temp = private_temp_dir();
  // Each download has a folder of its own there, named for its process.
  const std::string gone = ".KazvelLauncher-x-1.kvl-new-4194305";
  const std::string running = ".KazvelLauncher-x-1.kvl-new-" + std::to_string(current_pid());
  test::write_bytes(temp / gone / "KazvelLauncher-x.zip", "x");
  test::write_bytes(temp / running / "KazvelLauncher-x.zip", "x");

  page_.on_action(33);
  other.on_action(33);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  ASSERT_EQ(other_host.jobs.size(), 1u);
  EXPECT_FALSE(fs::exists(temp / gone));
  FakeHost::StartedJob mine = std::move(fake_.jobs.back());
  FakeHost::StartedJob theirs = std::move(other_host.jobs.back());
  fake_.jobs.clear();
  other_host.jobs.clear();
  ASSERT_EQ(mine.tasks.size(), 2u);
  ASSERT_EQ(theirs.tasks.size(), 2u);
  Job job;
  job.on_line = [this](const std::u16string& line) { job_lines_ += line; };

  ASSERT_EQ(mine.tasks[0].run(job), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(theirs.tasks[0].run(job), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(mine.tasks[1].run(job), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(root() / "mods/m/mod.txt"), "name=A\ndisc_id=GKVEQZ\n");
  mine.options.on_done(0);
  EXPECT_EQ(page_.list.applied_ids, Ids{u"m"});

  ASSERT_EQ(theirs.tasks[1].run(job), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(dir_ / "root2/mods/m/mod.txt"), "name=B\ndisc_id=GKVEQZ\n");
  theirs.options.on_done(0);
  EXPECT_EQ(other.list.applied_ids, Ids{u"m"});

  std::vector<fs::path> left;
  for (const fs::directory_entry& e : fs::directory_iterator(temp)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{running});
}

// Cancelled during the second of two downloads, the first mod is already in
// the mods folder: the page says so, and that nothing was applied.
TEST_F(ModsDownload, ACancelAfterAnInstallSaysWhatWasInstalled) {
  dir_.write("one/one/mod.txt", "name=One\ndisc_id=GKVEQZ\n");
  serve("/one.zip", archive_of("one", "one.zip"));
  offer(mod_entry("one", url("/one.zip")));
  offer(mod_entry("two", url("/two.zip")));
  page_.on_action(33);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  // With two to fetch, a cancel may come after the first is in place.
  EXPECT_EQ(page_.status,
            u"Downloading one, two. Cancel stops the download; a mod already installed stays, and nothing is applied.");
  FakeHost::StartedJob started = std::move(fake_.jobs.back());
  fake_.jobs.clear();
  ASSERT_EQ(started.tasks.size(), 4u);
  Job job;
  job.on_line = [this](const std::u16string& line) { job_lines_ += line; };
  ASSERT_EQ(started.tasks[0].run(job), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(started.tasks[1].run(job), 0) << wide_to_utf8(job_lines_);
  started.options.on_done(kJobCancelled);
  EXPECT_EQ(page_.status, u"The download was cancelled after one was installed; nothing was applied.");
  EXPECT_TRUE(logged(u"[launcher] " + page_.status + u"\n"));
  EXPECT_TRUE(fs::exists(root() / "mods/one/mod.txt"));
  EXPECT_TRUE(page_.list.applied_ids.empty());
  EXPECT_EQ(page_.list.selected_ids, (Ids{u"one", u"two"}));
  EXPECT_TRUE(page_.list.find(u"one")->local);  // the list shows it as it is now

  // Cancelled before anything was installed: nothing was changed.
  page_.download({u"two"});
  ASSERT_EQ(fake_.jobs.size(), 1u);
  fake_.jobs.back().options.on_done(kJobCancelled);
  EXPECT_EQ(page_.status, u"The download was cancelled; nothing was changed.");
}

// A kill between the two renames of a swap (where the file system cannot
// exchange two folders at once) left the old version aside and the mod's
// name free. The install puts it back before it looks at what it replaces,
// then replaces it whole.
TEST_F(ModsDownload, AnInstallAfterASwapCutShortReplacesTheOldVersion) {
  dir_.write("src/m/mod.txt", "name=M\nversion=2\ndisc_id=GKVEQZ\n");
  serve("/m.zip", archive_of("src", "m.zip"));
  offer(mod_entry("m", url("/m.zip")));
  dir_.write("root/mods/.m.kvl-old-4194305/mod.txt", "name=M\nversion=1\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/.m.kvl-old-4194305/stale.txt", "old");
  page_.download({u"m"});
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(job_lines_.find(u"Success"), std::u16string::npos) << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(root() / "mods/m/mod.txt"), "name=M\nversion=2\ndisc_id=GKVEQZ\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "mods"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(root() / "mods/m/stale.txt"));
}

// mods/.pack would be installed where the folder scan never looks.
TEST_F(ModsDownload, AnIdStartingWithADotIsLeftOut) {
  catalog(R"({"mods":[{"id":".pack","disc_id":"GKVEQZ","url":")" + url("/p.zip") + R"("}]})");
  page_.open();
  EXPECT_TRUE(page_.list.entries.empty());
  EXPECT_TRUE(logged(u"[launcher] mods.json: the entry \".pack\" is left out: an id must be one plain name\n"));
}

TEST_F(ModsDownload, CancellingAStalledDownload) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    test::HttpReply& r = replies_["/slow.zip"];
    r.pattern_bytes = 1 << 20;
    r.stall_after = 4096;
  }
  offer(mod_entry("slow", url("/slow.zip")));
  page_.on_action(33);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  // The page says that the download runs and what Cancel does; the Apply
  // button is that Cancel.
  EXPECT_EQ(page_.status, u"Downloading slow. Cancel stops the download and changes nothing.");
  EXPECT_TRUE(page_.downloading());
  FakeHost::StartedJob started = std::move(fake_.jobs.back());
  fake_.jobs.clear();
  std::atomic<int> status{-1};
  Job job;
  fake_.on_cancel_job = [&job] { job.cancel(); };
  job.start(std::move(started.tasks), nullptr, nullptr, nullptr, [&](int s) { status = s; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  fs::path archive;
  while ((server_->requests().empty() || archive.empty()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    archive = download_file("KazvelLauncher-slow.zip");
  }
  ASSERT_FALSE(server_->requests().empty());
  page_.open();  // closed and opened again meanwhile: still said
  EXPECT_EQ(page_.status, u"Downloading slow. Cancel stops the download and changes nothing.");
  page_.on_action(33);
  EXPECT_EQ(fake_.job_cancels, 1);
  while (status.load() == -1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  job.stop();
  EXPECT_EQ(status.load(), kJobCancelled);
  started.options.on_done(status.load());
  EXPECT_EQ(page_.status, u"The download was cancelled; nothing was changed.");
  EXPECT_FALSE(page_.downloading());
  EXPECT_FALSE(fs::exists(root() / "mods/slow"));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(fs::is_empty(private_temp_dir()));
}

// A download that fails after unpacking leaves no archive or staging tree
// in the private temporary folder, nor does one that succeeds.
TEST_F(ModsDownload, NothingOfADownloadStaysInTheTemporaryFolder) {
  dir_.write("src/readme.txt", "no mod here");
  serve("/a.zip", archive_of("src", "a.zip"));
  offer(mod_entry("a", url("/a.zip")));
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  dir_.write("src/a/mod.txt", "name=A\ndisc_id=GKVEQZ\n");
  serve("/a.zip", archive_of("src", "a.zip"));
  page_.download({u"a"});
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_TRUE(fs::exists(root() / "mods/a/mod.txt"));
  EXPECT_TRUE(fs::is_empty(private_temp_dir())) << fs::directory_iterator(private_temp_dir())->path();
}

// The USA game and the European one in one project folder, the catalog
// holding "Remix" 1.0 for each disc: each game's patch is its own, fetched
// for its own disc and saved in its disc's own folder of the patches folder.
class RegionTwins : public ModsDownload {
 protected:
  void SetUp() override {
    ModsDownload::SetUp();
    if (IsSkipped()) return;
    if (find_tool(u"xdelta3").empty()) GTEST_SKIP() << "xdelta3 is not installed";
    ASSERT_TRUE(patch_from_disc(image_, dir_ / "usa/vanilla.xdelta"));
    serve("/usa.zip", archive_of("usa", "usa.zip"));
    // The European game: its own disc, whose ID its CMakeLists.txt names.
    eu_state_.project.emplace(root(), u"kazveleu");
    dir_.write("root/kazveleu/CMakeLists.txt", "set(DISC_ID GKWPQZ)\n");
    eu_image_ = image_;
    for (char& c : eu_image_) c = char(c ^ 0x5A);
    const fs::path eu_disc = eu_state_.project->disc_dir();
    test::write_bytes(eu_disc / "files/a.bin", eu_image_.substr(0, 0x10000));
    test::write_bytes(eu_disc / "files/b.bin", eu_image_.substr(0x10000));
    DiscManifest manifest;
    manifest.disc_id = u"GKWPQZ";
    manifest.image_size = eu_image_.size();
    manifest.extents = {{0, 0x10000, 0, u"files/a.bin"}, {0x10000, 0x10000, 0, u"files/b.bin"}};
    ASSERT_TRUE(write_disc_manifest(eu_disc / "disc.manifest", manifest));
    ASSERT_TRUE(patch_from_disc(eu_image_, dir_ / "eu/vanilla.xdelta"));
    serve("/eu.zip", archive_of("eu", "eu.zip"));
    catalog(R"({"mods":[{"id":"remix","name":"Remix","version":"1.0","kind":"patch","disc_id":"GKVEQZ","url":")" +
            url("/usa.zip") + R"("},{"id":"remix-eu","name":"Remix","version":"1.0","kind":"patch",)"
            R"("disc_id":"GKWPQZ","url":")" + url("/eu.zip") + R"("}]})");
    eu_.catalog_file = page_.catalog_file;
    eu_host_.host.refresh = [this] {
      eu_.reload();
      eu_.write_for_play();
    };
  }

  // The European game fetches its own Remix and applies it.
  void eu_downloads_its_own() {
    eu_.open();
    const ModEntry* row = eu_.list.find(u"remix-eu");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->local);
    EXPECT_TRUE(row->patch_file.empty());
    EXPECT_EQ(eu_.list.find(u"remix"), nullptr);
    eu_.list.toggle(u"remix-eu");
    eu_.on_action(33);
    ASSERT_EQ(eu_host_.jobs.size(), 1u);
    EXPECT_EQ(eu_host_.jobs.back().tasks.size(), 2u);  // a download, not a check
    EXPECT_EQ(run_job_of(eu_host_), 0) << wide_to_utf8(job_lines_);
    EXPECT_EQ(test::read_bytes(eu_patch()), test::read_bytes(dir_ / "eu/vanilla.xdelta"));
    ASSERT_EQ(eu_host_.jobs.size(), 1u);  // the check of the downloaded patch
    EXPECT_EQ(run_job_of(eu_host_), 0) << wide_to_utf8(job_lines_);
    EXPECT_EQ(eu_.patch_status, u"The patch is made from this disc.");
    EXPECT_EQ(read_patch_delta(eu_state_.project->disc_dir()), eu_patch());
    EXPECT_EQ(eu_.list.applied_patch_id, u"remix-eu");
  }

  fs::path usa_patch() const { return root() / "patches/GKVEQZ/Remix-1.0.xdelta"; }
  fs::path eu_patch() const { return root() / "patches/GKWPQZ/Remix-1.0.xdelta"; }

  std::string eu_image_;
  LauncherState eu_state_;
  FakeHost eu_host_;
  PickerScreen eu_picker_{&eu_host_.host};
  GeckosScreen eu_geckos_{&eu_host_.host, &eu_state_};
  ModsScreen eu_{&eu_host_.host, &eu_state_, &eu_picker_, &eu_geckos_};
};

TEST_F(RegionTwins, EachGameFetchesAndKeepsItsOwnPatch) {
  page_.open();
  click_row(u"remix");
  page_.on_action(33);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(read_patch_delta(disc()), usa_patch());
  EXPECT_EQ(test::read_bytes(usa_patch()), test::read_bytes(dir_ / "usa/vanilla.xdelta"));
  EXPECT_NE(job_lines_.find(u"[launcher] patch: Remix-1.0.xdelta\n"), std::u16string::npos);

  eu_downloads_its_own();
  EXPECT_EQ(test::read_bytes(usa_patch()), test::read_bytes(dir_ / "usa/vanilla.xdelta"));
  page_.open();
  EXPECT_EQ(page_.list.applied_patch_id, u"remix");
  EXPECT_TRUE(same_file(page_.list.find(u"remix")->patch_file, usa_patch()));
}

// A patch saved under the old name, directly in the patches folder (from
// before the patches were kept per disc), is the USA game's once it is the
// patch applied there, by patch.manifest or by the settings: the first time
// the page finds it so it moves into that disc's own folder, and the disc's
// patch.manifest (with the ranges it recorded) and the settings follow it.
// Switched off it stays listed, switched on again it is checked, not
// downloaded, and the European game never takes it.
TEST_F(RegionTwins, APatchSavedUnderTheOldNameMovesIntoItsDiscsFolderAndStaysListed) {
  const fs::path old = root() / "patches/Remix-1.0.xdelta";
  const std::string bytes = test::read_bytes(dir_ / "usa/vanilla.xdelta");
  const std::vector<ZeroRange> ranges = {{0x100, 0x20}};
  for (const bool by_manifest : {true, false}) {
    SCOPED_TRACE(by_manifest ? "recorded in patch.manifest" : "named by the settings only");
    fs::remove_all(root() / "patches");
    fs::remove(disc() / "patch.manifest");
    test::write_bytes(old, bytes);
    if (by_manifest) {
      ASSERT_TRUE(write_patch_manifest(disc(), old, ranges));
    }
    state_.settings.patch[u"kazvel"] = old;
    page_.open();
    const ModEntry* row = page_.list.find(u"remix");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->local);
    EXPECT_EQ(row->patch_file, usa_patch());
    EXPECT_EQ(page_.list.applied_patch_id, by_manifest ? u"remix" : u"");
    EXPECT_EQ(page_.list.find(u"patch:Remix-1.0.xdelta"), nullptr);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(test::read_bytes(usa_patch()), bytes);
    EXPECT_EQ(state_.settings.patch[u"kazvel"], usa_patch());
    EXPECT_NE(settings_text().find(usa_patch().string()), std::string::npos);
    if (by_manifest) {
      EXPECT_EQ(read_patch_delta(disc()), usa_patch());
      const std::optional<PatchFit> recorded = read_patch_manifest(disc(), usa_patch());
      ASSERT_TRUE(recorded.has_value());
      ASSERT_EQ(recorded->zero_ranges.size(), 1u);
      EXPECT_EQ(recorded->zero_ranges[0].offset, 0x100u);
    } else {
      EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
    }
  }

  // Switched off, it stays listed; switched on, it is checked, not fetched.
  ASSERT_TRUE(write_patch_manifest(disc(), usa_patch(), {}));
  page_.open();
  ASSERT_EQ(page_.list.applied_patch_id, u"remix");
  page_.list.toggle(u"remix");
  page_.on_action(33);
  EXPECT_TRUE(fake_.jobs.empty());
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
  page_.open();
  ASSERT_NE(page_.list.find(u"remix"), nullptr);
  EXPECT_TRUE(page_.list.find(u"remix")->local);
  EXPECT_EQ(page_.list.find(u"remix")->patch_file, usa_patch());
  page_.list.toggle(u"remix");
  page_.on_action(33);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  EXPECT_EQ(fake_.jobs.back().tasks.size(), 1u);  // a check, not a download
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(read_patch_delta(disc()), usa_patch());

  eu_downloads_its_own();
  EXPECT_EQ(test::read_bytes(usa_patch()), bytes);
}

// The settings may name the patch by another spelling of its path (through
// a link to the game's folder) than patch.manifest does: they follow the
// move all the same, and name no file that is gone.
TEST_F(RegionTwins, SettingsThatNameTheOldFileAnotherWayFollowTheMove) {
  const fs::path old = root() / "patches/Remix-1.0.xdelta", alias = dir_ / "alias";
  test::write_bytes(old, test::read_bytes(dir_ / "usa/vanilla.xdelta"));
  fs::create_directory_symlink(root(), alias);
  ASSERT_TRUE(write_patch_manifest(disc(), old, {}));
  state_.settings.patch[u"kazvel"] = alias / "patches/Remix-1.0.xdelta";
  page_.open();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(read_patch_delta(disc()), usa_patch());
  EXPECT_EQ(state_.settings.patch[u"kazvel"], usa_patch());
  EXPECT_NE(settings_text().find("patch.kazvel=" + usa_patch().string() + "\n"), std::string::npos);
}

// settings.ini cannot be saved (a folder stands at its name): the patch
// moves all the same, patch.manifest names its new place, which is all the
// game and the next start need, and Activity says the setting was not saved.
TEST_F(RegionTwins, AMoveWhoseSettingCannotBeSavedSaysSo) {
  const fs::path old = root() / "patches/Remix-1.0.xdelta";
  test::write_bytes(old, test::read_bytes(dir_ / "usa/vanilla.xdelta"));
  ASSERT_TRUE(write_patch_manifest(disc(), old, {}));
  state_.settings.patch[u"kazvel"] = old;
  const fs::path settings = to_path(settings_path());
  fs::remove(settings);
  fs::create_directories(settings);
  page_.open();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(read_patch_delta(disc()), usa_patch());
  EXPECT_TRUE(logged(u"[launcher] settings not saved: " + settings_path() + u" is a folder, not a regular file\n"));
  EXPECT_TRUE(fs::is_directory(settings));
}

// A move cut short by a kill left both names (one file): the next page
// finishes it. A file of that name already in the disc's folder that is not
// the same file stays as it is, and so does the one under the old name.
TEST_F(RegionTwins, AMoveCutShortIsFinishedAndAnotherFileOfTheNameIsKept) {
  const fs::path old = root() / "patches/Remix-1.0.xdelta";
  test::write_bytes(old, test::read_bytes(dir_ / "usa/vanilla.xdelta"));
  fs::create_directories(usa_patch().parent_path());
  fs::create_hard_link(old, usa_patch());
  ASSERT_TRUE(write_patch_manifest(disc(), old, {}));
  state_.settings.patch[u"kazvel"] = old;
  page_.open();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(read_patch_delta(disc()), usa_patch());
  EXPECT_EQ(page_.list.applied_patch_id, u"remix");

  fs::remove(usa_patch());
  test::write_bytes(usa_patch(), "another file of that name");
  test::write_bytes(old, test::read_bytes(dir_ / "usa/vanilla.xdelta"));
  ASSERT_TRUE(write_patch_manifest(disc(), old, {}));
  state_.settings.patch[u"kazvel"] = old;
  page_.open();
  EXPECT_EQ(test::read_bytes(usa_patch()), "another file of that name");
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(read_patch_delta(disc()), old);
  EXPECT_EQ(page_.list.applied_patch_id, u"remix");
}

// The patch is placed while the game folder's lock is held: where another
// launcher's job holds it, nothing is saved and the page says who holds it,
// as any job refused for that lock does; once it is free the download saves.
TEST_F(RegionTwins, APatchIsSavedOnlyUnderTheGameFoldersLock) {
  // As on exFAT, where the name is claimed by creating it.
  set_name_claims_refused(true, true);
  struct Restore {
    ~Restore() { set_name_claims_refused(false, false); }
  } restore;
  GameFolderLock other;
  ASSERT_EQ(other.take(state_.project->game_dir(), u"Unpacking Remix…", nullptr), FileLock::Result::Taken);
  page_.open();
  click_row(u"remix");
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  EXPECT_NE(job_lines_.find(u"[launcher] Remix was not saved: Another launcher is already working in this game "
                            u"folder, so this job was not started."),
            std::u16string::npos)
      << wide_to_utf8(job_lines_);
  EXPECT_FALSE(fs::exists(usa_patch()));
  EXPECT_EQ(page_.status, u"Another launcher is already working in this game folder, so this job was not started.");
  ASSERT_EQ(fake_.messages.size(), 1u);
  EXPECT_EQ(fake_.messages[0].title, u"The game folder is in use");
  EXPECT_NE(fake_.messages[0].text.find(u"It runs: Unpacking Remix…"), std::u16string::npos);
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));

  other.release();
  page_.on_action(33);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(test::read_bytes(usa_patch()), test::read_bytes(dir_ / "usa/vanilla.xdelta"));
}

}  // namespace
}  // namespace kvl
