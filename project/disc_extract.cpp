#include "project/disc_extract.h"

#include "core/digest.h"
#include "core/file_copy.h"
#include "core/file_lock.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/disc_file_table.h"
#include "project/disc_image.h"
#include "project/disc_retry.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace kvl {

namespace fs = std::filesystem;

namespace {

// Files are copied through one buffer of this size, so memory stays flat
// whatever the size of the disc's largest file. Pieces that stay in the
// processor's cache copy faster than large ones (4 MiB ran at half the speed).
constexpr std::size_t kPiece = std::size_t{256} << 10;
// What the kernel copies between two looks at the cancel flag: it takes no
// memory here, and a few milliseconds of copying keep a cancel prompt.
constexpr std::uint64_t kDirectPiece = std::uint64_t{8} << 20;

fs::path sibling(const fs::path& dest, const char* suffix) {
  fs::path p = dest;
  p += suffix;
  return p;
}

bool present(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path target_path(const fs::path& root, std::u16string_view relative) {
  fs::path target = root;
  for (const std::u16string& part : split(relative, u'/')) target /= to_path(part);
  return target;
}

// The folder that holds the disc and its siblings, which is also the lock of
// everything done to them.
fs::path disc_parent(const fs::path& dest) { return dest.parent_path().empty() ? fs::path(".") : dest.parent_path(); }

// What the player can do about a folder the launcher could not change: a
// permission error is theirs to mend, and no program is holding anything.
std::u16string remedy(bool permission, std::u16string_view held) {
  if (permission)
    return u"Your user may not change that folder: give it write permission on the folder and on the one "
           u"that holds it, then extract again.";
  return std::u16string(held);
}

// A crash between moving the previous disc aside and moving the new one in
// leaves the ".old" folder as the only copy of the previous disc: it goes
// back in place before anything may clear it. False with *message when it
// cannot; true also when there was nothing to put back.
bool put_back_left_behind(const fs::path& dest, const fs::path& old_dir, bool* put_back, std::u16string* message) {
  if (present(dest) || !present(old_dir)) return true;
  std::u16string error;
  bool permission = false;
  if (rename_with_retry(old_dir, dest, &error, &permission)) {
    if (put_back) *put_back = true;
    return true;
  }
  *message = format(u"cannot put back the disc left at %ls: %ls\n\n%ls", path_text(old_dir), error,
                    remedy(permission, u"Close anything that has that folder open and extract again."));
  return false;
}

// One extraction, step by step. A step that fails stores its message and
// whether the new folder goes with it, and returns false.
class Extraction {
 public:
  Extraction(const ExtractRequest& request, const ExtractProgress& progress,
             const std::atomic<bool>* cancel)
      : request_(request),
        progress_(progress),
        cancel_(cancel),
        new_dir_(sibling(request.dest, ".new")),
        old_dir_(sibling(request.dest, ".old")) {}

  ExtractResult run() {
    try {
      if (lock_destination() && restore_left_behind(false) && check_disc() && plan() && write_tree() && write_manifest() &&
          put_in_place())
        return result_;
    } catch (const std::exception& e) {
      // Allocation and file system failures the calls above do not turn
      // into results themselves.
      fail_clear(utf8_to_wide(e.what()));
    }
    if (clear_) return extract_disc_failed(new_dir_, std::move(result_), std::move(message_));
    result_.ok = false;
    result_.bytes = 0;
    result_.error = std::move(message_);
    return std::move(result_);
  }

 private:
  bool fail(std::u16string message) {
    message_ = std::move(message);
    clear_ = false;
    return false;
  }
  bool fail_clear(std::u16string message) {
    message_ = std::move(message);
    clear_ = true;
    return false;
  }
  void report(int percent, const std::u16string& text) const {
    if (progress_) progress_(percent, text);
  }
  bool cancelled() const { return cancel_ && cancel_->load(); }

  // A region of the disc that ends past what the image holds was cut off a
  // plain ISO (or lies past a CISO's map): reading it would give zeros, not
  // the disc's bytes.
  bool inside(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t end = image_->stored_size();
    return length == 0 || (offset <= end && length <= end - offset);
  }
  bool cut_short(std::u16string_view what) {
    return fail_clear(format(u"the image is cut short: %ls lies past its end", what));
  }

  // Two extractions into one folder share its ".new" and ".old" siblings, and
  // each would swap in a tree the other is still writing or clearing: one at
  // a time, across processes, whoever started them. A holder that dies frees it.
  bool lock_destination() {
    const fs::path parent = disc_parent(request_.dest);
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::u16string error;
    // Where the file system cannot lock at all the extraction runs as it did
    // before there was a lock; the game folder's lock, which the job takes
    // first, says so once. A folder that is a link is locked through it.
    switch (lock_.try_lock(parent, &error, FileLock::NoLocks::take_unguarded)) {
      case FileLock::Result::Taken: return true;
      case FileLock::Result::Busy:
        return fail(format(u"another extraction into %ls is running; let it finish and extract again",
                           path_text(request_.dest)));
      case FileLock::Result::Failed: break;
    }
    if (lock_.refused_permission()) error += u"\n\n" + remedy(true, {});
    return fail(error);
  }

  bool restore_left_behind(bool clear) {
    if (put_back_left_behind(request_.dest, old_dir_, nullptr, &message_)) return true;
    clear_ = clear;
    return false;
  }

  // The image, its disc ID and its main.dol digest, before anything is written.
  bool check_disc() {
    std::u16string error;
    image_ = DiscImage::open(request_.image, &error);
    if (!image_) return fail(error);
    std::vector<std::uint8_t> header;
    if (!image_->read_at(0, kDiscHeaderSize, header, &error)) return fail(error);
    if (image_->logical_size() < kDiscHeaderSize)
      return fail_clear(u"the image is too small to be a GameCube disc");
    disc_ = parse_disc_header(header);
    const std::u16string& expected = request_.disc_id;
    if (!expected.empty() && (expected.size() > disc_.disc_id.size() ||
                              disc_.disc_id.compare(0, expected.size(), expected) != 0))
      return fail_clear(format(u"%ls is disc %ls, not %ls", path_text(request_.image.filename()),
                               disc_.disc_id, expected));

    std::vector<std::uint8_t> dol_header;
    if (!image_->read_at(disc_.dol_offset, kDolHeaderSize, dol_header, &error)) return fail(error);
    dol_size_ = dol_length(dol_header);
    if (dol_size_ == 0) return fail_clear(u"the disc's main.dol header names no sections");
    if (!inside(disc_.dol_offset, dol_size_)) return cut_short(u"sys/main.dol");

    report(4, u"Reading main.dol…");
    Sha1 hash;
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(dol_size_, kPiece)));
    for (std::uint64_t done = 0; done < dol_size_;) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(dol_size_ - done, kPiece));
      if (!image_->read(disc_.dol_offset + done, std::span(buffer_.data(), piece), &error))
        return fail(error);
      hash.update(buffer_.data(), piece);
      done += piece;
    }
    result_.dol_sha1 = hash.finish_hex();
    if (!request_.dol_sha1.empty() && to_lower(request_.dol_sha1) != result_.dol_sha1)
      return fail_clear(format(
          u"main.dol SHA-1 %ls is not the supported build (%ls).\n\nThis launcher only builds "
          u"the supported USA disc.",
          result_.dol_sha1, request_.dol_sha1));
    if (cancelled()) return fail_clear(u"cancelled");
    return true;
  }

  // The file table becomes the list of extents, sorted by disc offset.
  bool plan() {
    std::u16string error;
    if (disc_.fst_size > kMaxFstSize)
      return fail(format(u"the disc's file table is too large (%llu bytes)",
                         static_cast<unsigned long long>(disc_.fst_size)));
    if (!inside(disc_.fst_offset, disc_.fst_size)) return cut_short(u"sys/fst.bin");
    std::vector<std::uint8_t> table;
    if (!image_->read_at(disc_.fst_offset, disc_.fst_size, table, &error)) return fail(error);
    const int shift = fst_offset_shift(table, *image_, image_->logical_size(), &error);
    if (shift < 0) return fail(error);
    std::vector<FstFile> files;
    if (!walk_fst(table, files, &error)) return fail(error);
    table = {};
    std::vector<std::uint8_t> apploader;
    if (!image_->read_at(kApploaderOffset, kApploaderHeaderSize, apploader, &error)) return fail(error);

    extents_.reserve(5 + files.size());
    extents_.push_back({0, kDiscHeaderSize, 0, u"sys/boot.bin"});
    extents_.push_back({kBi2Offset, kBi2Size, 0, u"sys/bi2.bin"});
    extents_.push_back({kApploaderOffset, apploader_length(apploader), 0, u"sys/apploader.img"});
    extents_.push_back({disc_.dol_offset, dol_size_, 0, u"sys/main.dol"});
    extents_.push_back({disc_.fst_offset, disc_.fst_size, 0, u"sys/fst.bin"});
    for (FstFile& file : files) {
      if (!make_safe_relative_path(file.path))
        return fail_clear(u"the disc's file table has an unsafe path");
      extents_.push_back({file.offset << shift, file.length, 0, std::move(file.path)});
    }
    files = {};

    // Two entries for one output path would overwrite each other's file (or
    // need a file and a folder of one name), and the manifest would point two
    // stretches of the disc at one file.
    std::vector<std::u16string> paths;
    paths.reserve(extents_.size());
    for (const ExtractExtent& e : extents_) paths.push_back(e.path);
    const std::ptrdiff_t clash = find_path_clash(paths);
    if (clash >= 0)
      return fail_clear(format(u"the disc's file table has two entries for %ls",
                               paths[static_cast<std::size_t>(clash)]));
    for (const ExtractExtent& e : extents_)
      if (!inside(e.disc_offset, e.length)) return cut_short(e.path);

    // Front to back, so the image is read in one sweep.
    std::stable_sort(extents_.begin(), extents_.end(),
                     [](const ExtractExtent& a, const ExtractExtent& b) {
                       return a.disc_offset < b.disc_offset;
                     });
    for (const ExtractExtent& e : extents_) total_ += e.length;
    // A pressed disc stores each file's bytes once, so its files never add up
    // to more than the disc. A crafted table that points many entries at one
    // stretch would otherwise have us write many times the image to disk.
    if (total_ > image_->logical_size())
      return fail_clear(u"the disc's file table names more data than the disc holds");
    return true;
  }

  bool write_tree() {
    std::u16string error;
    bool permission = false;
    if (!remove_all_with_retry(new_dir_, &error, &permission))
      return fail_clear(format(u"cannot clear %ls before extracting: %ls\n\n%ls", path_text(new_dir_), error,
                               remedy(permission, u"Close anything that has that folder open and extract again.")));
    // The first write into the player's folder: a folder they may not change
    // is named as theirs, not as a file of the launcher's own making.
    std::error_code ec;
    fs::create_directories(new_dir_, ec);
    if (ec) {
      std::u16string text = format(u"cannot write in %ls: %ls", path_text(disc_parent(request_.dest)),
                                   utf8_to_wide(ec.message()));
      if (is_permission_error(ec)) text += u"\n\n" + remedy(true, {});
      return fail_clear(std::move(text));
    }
    report(8, u"Writing the disc tree…");
    buffer_.resize(kPiece);
    for (const ExtractExtent& e : extents_) {
      if (cancelled()) return fail_clear(u"cancelled");
      if (!write_file(e)) return false;
      written_ += e.length;
      result_.files += 1;
      const std::uint64_t percent = total_ == 0 ? 8 : std::min<std::uint64_t>(8 + written_ * 82 / total_, 90);
      report(static_cast<int>(percent), format(u"Writing %ls…", e.path));
    }
    buffer_ = {};
    return true;
  }

  // One file, copied in pieces; a cancel is also seen between the pieces of
  // a large file. The kernel copies what it can straight from the image's
  // file; the rest (stretches the image does not store, file systems that
  // cannot copy between the two, an image that ended early) goes through the
  // buffer, whose read reports what is missing. Every failure here removes
  // the new folder: a half-written tree is of no use, and on a full disk it
  // would keep the disk full.
  bool write_file(const ExtractExtent& e) {
    const fs::path target = target_path(new_dir_, e.path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return cannot_write(target, utf8_to_wide(ec.message()));
    FileWriter out;
    if (!out.create(target)) return cannot_write(target, out.error_text());
    std::u16string error;
    for (std::uint64_t done = 0; done < e.length;) {
      if (done > 0 && cancelled()) return fail_clear(u"cancelled");
      const std::uint64_t left = e.length - done;
      std::uint64_t moved = image_->copy_direct(e.disc_offset + done, std::min(left, kDirectPiece), out);
      if (moved == 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
        const std::span<std::uint8_t> bytes(buffer_.data(), piece);
        if (!image_->read(e.disc_offset + done, bytes, &error)) return fail_clear(error);
        if (!out.write(bytes)) return cannot_write(target, out.error_text());
        moved = piece;
      }
      done += moved;
    }
    if (!out.close()) return cannot_write(target, out.error_text());
    return true;
  }

  bool cannot_write(const fs::path& target, const std::u16string& reason) {
    return fail_clear(format(u"cannot write %ls: %ls", path_text(target), reason));
  }

  bool write_manifest() {
    DiscManifest manifest;
    manifest.disc_id = request_.disc_id;
    manifest.dol_sha1 = result_.dol_sha1;
    manifest.image_size = image_->logical_size();
    manifest.extents = std::move(extents_);
    if (!write_disc_manifest(new_dir_ / "disc.manifest", manifest))
      return fail_clear(format(u"cannot write disc.manifest: %ls", last_error_text()));
    report(92, u"Putting the disc in place…");
    return true;
  }

  bool put_in_place() {
    const fs::path& dest = request_.dest;
    std::u16string error;
    bool permission = false;
    if (!restore_left_behind(true)) return false;
    if (!remove_all_with_retry(old_dir_, &error, &permission))
      return fail_clear(format(u"cannot clear the disc left behind at %ls: %ls\n\n%ls", path_text(old_dir_), error,
                               remedy(permission, u"Close anything that has that folder open and extract again.")));
    bool moved_aside = false;
    if (present(dest)) {
      if (!rename_with_retry(dest, old_dir_, &error, &permission))
        return fail_clear(format(u"cannot move the disc at %ls aside: %ls\n\n%ls", path_text(dest), error,
                                 remedy(permission, u"Close the game, and any folder window on it, and extract again.")));
      moved_aside = true;
    }
    if (rename_with_retry(new_dir_, dest, &error, &permission)) {
      // The new disc is in place and whole; a previous one that cannot go is
      // said, and the next extraction clears it first.
      if (!remove_all_with_retry(old_dir_, &error))
        result_.warning = format(u"the previous disc could not be removed from %ls: %ls", path_text(old_dir_), error);
      result_.ok = true;
      result_.bytes = written_;
      report(100, u"Disc extracted");
      return true;
    }
    std::u16string back_error;
    if (moved_aside && !rename_with_retry(old_dir_, dest, &back_error)) {
      // Neither disc is in place now: both stay whole where they are, and the
      // next extraction puts the previous one back first.
      return fail(format(
          u"cannot put the extracted disc in place: %ls\n\nThe disc it was replacing could not be "
          u"moved back either: %ls\n\nIt is still at %ls, and the new disc is complete at %ls. "
          u"Close anything that has the folders open and extract again.",
          error, back_error, path_text(old_dir_), path_text(new_dir_)));
    }
    return fail_clear(format(u"cannot put the extracted disc in place: %ls\n\n%ls", error,
                             remedy(permission, u"Another program is holding one of the written files open, such as "
                                                u"a virus scanner. Let it finish, or close the folder, and extract "
                                                u"again.")));
  }

  const ExtractRequest& request_;
  const ExtractProgress& progress_;
  const std::atomic<bool>* cancel_;
  const fs::path new_dir_, old_dir_;
  ExtractResult result_;
  std::u16string message_;
  bool clear_ = false;
  std::unique_ptr<DiscImage> image_;   // open for the whole call
  DiscHeader disc_;
  std::uint64_t dol_size_ = 0;
  std::vector<ExtractExtent> extents_;
  std::uint64_t total_ = 0, written_ = 0;
  std::vector<std::uint8_t> buffer_;
  FileLock lock_;  // held for the whole call
};

}  // namespace

ExtractResult extract_disc_failed(const fs::path& new_dir, ExtractResult result,
                                  std::u16string message) {
  remove_all_with_retry(new_dir);
  result.ok = false;
  result.bytes = 0;
  result.error = std::move(message);
  return result;
}

namespace {

fs::path deleting_dir(const fs::path& dest) { return sibling(dest, ".deleting"); }

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// The folder a killed extraction left goes into the folder of what is being
// deleted, in one rename, under the name "new" or "old" (numbered when an
// earlier removal that was cut short left one of that name there).
bool set_aside(const fs::path& left, const fs::path& deleting, const char* kind, std::u16string* error) {
  std::error_code ec;
  fs::create_directory(deleting, ec);
  fs::path target = deleting / kind;
  for (int n = 2; present(target); ++n) target = deleting / (std::string(kind) + "-" + std::to_string(n));
  return rename_with_retry(left, target, error);
}

// The entry of the deleting folder by the name it had beside the disc, for
// the log: "new" was "<dest>.new".
fs::path left_as(const fs::path& dest, const fs::path& entry) {
  const std::string name = entry.filename().string();
  for (const std::string kind : {"new", "old"}) {
    if (name == kind || name.rfind(kind + "-", 0) == 0) return sibling(dest, ("." + kind).c_str());
  }
  return entry;
}

// Removes the files below `root` one by one, looking at `stop` before each,
// so that a stop is seen within one file's removal. What cannot be removed
// here stays for the removal that follows, which reports it. False when
// stopped.
bool remove_files_below(const fs::path& root, const std::atomic<bool>* stop) {
  std::error_code ec;
  if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return !stopped(stop);
  struct Folder {
    fs::path path;
    bool listed;
  };
  std::vector<Folder> folders{{root, false}};
  while (!folders.empty()) {
    if (stopped(stop)) return false;
    if (folders.back().listed) {
      fs::remove(folders.back().path, ec);  // empty by now, unless something could not go
      folders.pop_back();
      continue;
    }
    folders.back().listed = true;
    const fs::path folder = folders.back().path;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
        folders.push_back({it->path(), false});
        continue;
      }
      if (stopped(stop)) return false;
      std::error_code remove_ec;
      fs::remove(it->path(), remove_ec);
    }
  }
  return !stopped(stop);
}

}  // namespace

ExtractionLeftovers set_aside_extraction_leftovers(const fs::path& dest) {
  ExtractionLeftovers result;
  std::vector<std::u16string>& lines = result.lines;
  try {
    const fs::path new_dir = sibling(dest, ".new"), old_dir = sibling(dest, ".old"), deleting = deleting_dir(dest);
    if (!present(new_dir) && !present(old_dir) && !present(deleting)) return result;
    FileLock lock;
    if (lock.try_lock(disc_parent(dest)) != FileLock::Result::Taken) return result;
    bool put_back = false;
    std::u16string message;
    if (!put_back_left_behind(dest, old_dir, &put_back, &message)) {
      lines.push_back(message.substr(0, message.find(u'\n')));
      return result;
    }
    if (put_back)
      lines.push_back(format(u"the disc that an extraction cut short had moved aside is back at %ls", path_text(dest)));
    // Without a disc in place what is there may be all there is; the next
    // extraction clears it before it writes. What was set aside before is
    // no disc, whatever happened since.
    if (present(dest)) {
      for (const auto& [left, kind] : {std::pair{new_dir, "new"}, std::pair{old_dir, "old"}}) {
        if (!present(left)) continue;
        std::u16string error;
        if (!set_aside(left, deleting, kind, &error))
          lines.push_back(
              format(u"cannot remove %ls, left by an extraction that was cut short: %ls", path_text(left), error));
      }
    }
    result.to_remove = present(deleting);
  } catch (const std::exception& e) {
    lines.push_back(utf8_to_wide(e.what()));
  }
  return result;
}

std::vector<std::u16string> remove_extraction_leftovers(const fs::path& dest, const std::atomic<bool>* stop) {
  std::vector<std::u16string> lines;
  try {
    const fs::path deleting = deleting_dir(dest);
    std::vector<fs::path> entries;
    std::error_code ec;
    if (fs::symlink_status(deleting, ec).type() == fs::file_type::directory) {
      for (fs::directory_iterator it(deleting, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
      std::sort(entries.begin(), entries.end());
    } else if (present(deleting)) {
      entries.push_back(deleting);  // not a folder: it goes as it is
    }
    for (const fs::path& entry : entries) {
      if (!remove_files_below(entry, stop)) return lines;
      std::u16string error;
      if (remove_all_with_retry(entry, &error))
        lines.push_back(
            format(u"removed %ls, left by an extraction that was cut short", path_text(left_as(dest, entry))));
      else
        lines.push_back(
            format(u"cannot remove %ls, left by an extraction that was cut short: %ls", path_text(entry), error));
    }
    fs::remove(deleting, ec);  // only once it is empty
  } catch (const std::exception& e) {
    lines.push_back(utf8_to_wide(e.what()));
  }
  return lines;
}

std::vector<std::u16string> tidy_extraction_leftovers(const fs::path& dest, const std::atomic<bool>* stop) {
  ExtractionLeftovers left = set_aside_extraction_leftovers(dest);
  if (left.to_remove) {
    for (std::u16string& line : remove_extraction_leftovers(dest, stop)) left.lines.push_back(std::move(line));
  }
  return std::move(left.lines);
}

ExtractResult extract_disc(const ExtractRequest& request, const ExtractProgress& progress,
                           const std::atomic<bool>* cancel) {
  return Extraction(request, progress, cancel).run();
}

}  // namespace kvl
