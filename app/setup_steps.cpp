#include "app/setup_steps.h"

#include <atomic>
#include <memory>
#include <system_error>

#include "core/platform.h"
#include "core/text.h"
#include "project/disc_extract.h"
#include "project/disc_file_table.h"
#include "project/disc_image.h"
#include "project/disc_retry.h"
#include "project/tool_path.h"

namespace kvl {

namespace {

// What the conversion hands the extraction. The folder goes when the setup
// is over, whichever way it ends: the steps remove it at each of their
// exits, and the last step to be destroyed removes what a cancel between the
// two steps left behind.
struct Converted {
  std::filesystem::path folder;
  std::filesystem::path image;

  void discard() {
    if (folder.empty()) return;
    remove_all_with_retry(folder);
    folder.clear();
    image.clear();
  }
  ~Converted() { discard(); }
};

// A launcher killed while it converted leaves its folder (as large as the
// disc) for good, since only the process that made it removes it: the next
// setup removes those whose process is gone. A live one, ours included, stays.
void remove_stale_conversions(Job& job, const std::filesystem::path& disc_dir) {
  namespace fs = std::filesystem;
  const std::string prefix = wide_to_utf8(conversion_dir_prefix(disc_dir));
  std::error_code ec;
  for (fs::directory_iterator it(disc_dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::uint32_t pid = pid_in_name(it->path().filename().string(), prefix);
    if (pid == 0 || pid == current_pid() || process_exists(pid)) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    std::u16string error;
    if (remove_all_with_retry(it->path(), &error)) {
      job.log(u"[launcher] removed a converted image left by a launcher that was stopped: " +
              path_text(it->path()) + u"\n");
    } else {
      job.log(u"[launcher] cannot remove " + path_text(it->path()) + u": " + error + u"\n");
    }
  }
}

int convert_step(Job& job, const SetupValues& v, Converted& out) {
  remove_stale_conversions(job, v.disc_dir);
  const std::filesystem::path nodtool = find_tool(tool_file_name(u"nodtool"));
  if (nodtool.empty()) {
    job.log(u"[launcher] this image needs nodtool, which was not found. Install it with: cargo install "
            u"--locked nodtool\n");
    return kJobNotStarted;
  }
  out.discard();
  std::u16string error;
  out.folder = make_conversion_dir(v.disc_dir, &error);
  if (out.folder.empty()) {
    job.log(u"[launcher] no folder for the converted image: " + error + u"\n");
    return 1;
  }
  // The paths go to nodtool as paths: their texts are for the log only and
  // would change a file name that is not UTF-8.
  const std::filesystem::path output = out.folder / "disc.iso";
  job.log(u"$ nodtool convert " + path_text(v.image) + u" " + path_text(output) + u"\n");
  const int code = job.run_process(nodtool, {u"convert", v.image, output}, v.project_root);
  if (code != 0) {
    out.discard();
    return code;
  }
  out.image = output;
  return 0;
}

// The first six bytes of the image's disc header as text; false when the
// header cannot be read (the extractor's error then says why).
bool read_disc_id(const std::filesystem::path& image, std::u16string* id) {
  std::u16string error;
  const std::unique_ptr<DiscImage> disc = DiscImage::open(image, &error);
  std::vector<std::uint8_t> header;
  if (!disc || !disc->read_at(0, kDiscHeaderSize, header, &error) || header.size() < kDiscHeaderSize) return false;
  *id = parse_disc_header(header).disc_id;
  return true;
}

// The image's disc ID when it is not the one expected; empty when it is, or
// when none was read.
std::u16string other_disc_id(const std::u16string& found, const std::u16string& expected) {
  if (!is_disc_id(found) || expected.empty() || found.compare(0, expected.size(), expected) == 0) return {};
  return found;
}

int extract_step(Job& job, const SetupValues& v, Converted& converted, DiscMismatch* mismatch) {
  if (!v.convert) remove_stale_conversions(job, v.disc_dir);
  std::filesystem::path image = v.image;
  if (v.convert) {
    if (converted.image.empty()) {
      job.log(u"[launcher] the converted image is missing\n");
      return 1;
    }
    image = converted.image;
  }
  // Six zeros (a PC DVD image) would be named as a disc ID that shows as
  // nothing; such an image is no disc of any game, whatever is expected.
  std::u16string id;
  if (read_disc_id(image, &id) && !is_disc_id(id)) {
    converted.discard();
    if (mismatch) mismatch->not_a_disc = true;
    job.log(u"[launcher] " + not_a_disc_text(v.image) + u"\n");
    return 1;
  }
  const ExtractProgress progress = [&job](int percent, const std::u16string& text) {
    job.progress(percent);
    if (job.on_step) job.on_step(text);
  };
  const ExtractResult result = extract_disc({image, v.disc_dir, v.disc_id, v.dol_sha1}, progress, &job.cancelled);
  if (!result.ok && mismatch && !job.is_cancelled()) {
    if (!result.dol_sha1.empty() && !v.dol_sha1.empty() && result.dol_sha1 != to_lower(v.dol_sha1)) {
      mismatch->dol_sha1 = result.dol_sha1;
    } else if (result.dol_sha1.empty()) {
      mismatch->disc_id = other_disc_id(id, v.disc_id);
    }
  }
  converted.discard();
  if (!result.ok) {
    job.log(u"[launcher] " + result.error + u"\n");
    return job.is_cancelled() ? kJobCancelled : 1;
  }
  if (!result.warning.empty()) job.log(u"[launcher] " + result.warning + u"\n");
  job.log(format(u"[launcher] %d files, %.1f MiB extracted\n", result.files, double(result.bytes) / 1048576.0));
  job.log(format(u"[launcher] main.dol %ls matches the supported disc\n", result.dol_sha1.substr(0, 12)));
  return 0;
}

}  // namespace

std::u16string not_a_disc_text(const std::filesystem::path& image) {
  return path_text(image.filename()) + u" is not a GameCube disc image: it does not begin with a disc ID";
}

std::u16string replace_disc_text(const std::filesystem::path& image) {
  return u"A disc is already extracted. Replace it with the disc in this image?\n\n" + path_text(image.filename());
}

std::u16string conversion_dir_prefix(const std::filesystem::path& disc_dir) {
  return path_text(disc_dir.filename()) + u".convert-";
}

std::filesystem::path make_conversion_dir(const std::filesystem::path& disc_dir, std::u16string* error) {
  namespace fs = std::filesystem;
  const fs::path parent = disc_dir.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    if (error) *error = format(u"cannot create %ls: %ls", path_text(parent), utf8_to_wide(ec.message()));
    return {};
  }
  // create_directory fails on a name that exists, whatever it is (a link
  // included), so the folder we get is one we made.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = parent / to_path(format(u"%ls%u-%u", conversion_dir_prefix(disc_dir), current_pid(),
                                                 counter.fetch_add(1)));
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      return dir;
    }
    if (ec && ec != std::errc::file_exists) {
      if (error) *error = format(u"cannot create %ls: %ls", path_text(dir), utf8_to_wide(ec.message()));
      return {};
    }
  }
  if (error) *error = format(u"cannot create a new folder in %ls", path_text(parent));
  return {};
}

std::vector<Task> setup_tasks(const SetupValues& values, std::shared_ptr<DiscMismatch> mismatch) {
  auto converted = std::make_shared<Converted>();
  std::vector<Task> tasks;
  if (values.convert) {
    tasks.push_back({u"Converting the image to ISO…",
                     [values, converted](Job& job) { return convert_step(job, values, *converted); }});
  }
  tasks.push_back({u"Extracting the disc…",
                   [values, converted, mismatch](Job& job) {
                     return extract_step(job, values, *converted, mismatch.get());
                   }});
  return tasks;
}

}  // namespace kvl
