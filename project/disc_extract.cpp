#include "project/disc_extract.h"

#include "core/digest.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/disc_file_table.h"
#include "project/disc_image.h"
#include "project/disc_retry.h"

#include <algorithm>
#include <fstream>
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

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// A region of the disc that ends past what the image holds was cut off a
// plain ISO (or lies past a CISO's map): reading it would give zeros, not the
// disc's bytes.
bool inside(const DiscImage& image, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t end = image.stored_size();
  return length == 0 || (offset <= end && length <= end - offset);
}

std::u16string cut_short(std::u16string_view what) {
  return format(u"the image is cut short: %ls lies past its end", what);
}

// A crash between moving the previous disc aside and moving the new one in
// leaves the ".old" folder as the only copy of the previous disc: it goes
// back in place before anything else may clear it.
bool restore_left_behind(const fs::path& dest, const fs::path& old_dir, std::u16string* message) {
  if (present(dest) || !present(old_dir)) return true;
  std::u16string error;
  if (rename_with_retry(old_dir, dest, &error)) return true;
  *message = format(
      u"cannot put back the disc left at %ls: %ls\n\nClose anything that has that folder open "
      u"and extract again.",
      path_text(old_dir), error);
  return false;
}

fs::path target_path(const fs::path& root, std::u16string_view relative) {
  fs::path target = root;
  for (const std::u16string& part : split(relative, u'/')) target /= to_path(part);
  return target;
}

}  // namespace

ExtractResult extract_disc_failed(const fs::path& new_dir, ExtractResult result,
                                  std::u16string message) {
  remove_all_with_retry(new_dir);
  result.ok = false;
  result.bytes = 0;
  result.error = std::move(message);
  return result;
}

ExtractResult extract_disc(const ExtractRequest& request, const ExtractProgress& progress,
                           const std::atomic<bool>* cancel) {
  ExtractResult result;
  const fs::path new_dir = sibling(request.dest, ".new");
  const fs::path old_dir = sibling(request.dest, ".old");
  auto fail = [&result](std::u16string message) {
    result.ok = false;
    result.bytes = 0;
    result.error = std::move(message);
    return result;
  };
  auto fail_clear = [&](std::u16string message) {
    return extract_disc_failed(new_dir, result, std::move(message));
  };
  auto report = [&progress](int percent, const std::u16string& text) {
    if (progress) progress(percent, text);
  };

  try {
    std::u16string error;
    if (!restore_left_behind(request.dest, old_dir, &error)) return fail(error);

    std::unique_ptr<DiscImage> image = DiscImage::open(request.image, &error);
    if (!image) return fail(error);
    std::vector<std::uint8_t> header;
    if (!image->read_at(0, kDiscHeaderSize, header, &error)) return fail(error);
    if (image->logical_size() < kDiscHeaderSize)
      return fail_clear(u"the image is too small to be a GameCube disc");

    const DiscHeader disc = parse_disc_header(header);
    const std::u16string& expected_id = request.disc_id;
    if (!expected_id.empty() && (expected_id.size() > disc.disc_id.size() ||
                                 disc.disc_id.compare(0, expected_id.size(), expected_id) != 0))
      return fail_clear(format(u"%ls is disc %ls, not %ls", path_text(request.image.filename()),
                               disc.disc_id, expected_id));

    std::vector<std::uint8_t> dol_header;
    if (!image->read_at(disc.dol_offset, kDolHeaderSize, dol_header, &error)) return fail(error);
    const std::uint64_t dol_size = dol_length(dol_header);
    if (dol_size == 0) return fail_clear(u"the disc's main.dol header names no sections");
    if (!inside(*image, disc.dol_offset, dol_size)) return fail_clear(cut_short(u"sys/main.dol"));

    report(4, u"Reading main.dol…");
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(dol_size, kPiece)));
    Sha1 dol_hash;
    for (std::uint64_t done = 0; done < dol_size;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(dol_size - done, kPiece));
      if (!image->read(disc.dol_offset + done, std::span(buffer.data(), piece), &error))
        return fail(error);
      dol_hash.update(buffer.data(), piece);
      done += piece;
    }
    result.dol_sha1 = dol_hash.finish_hex();
    if (!request.dol_sha1.empty() && to_lower(request.dol_sha1) != result.dol_sha1)
      return fail_clear(format(
          u"main.dol SHA-1 %ls is not the supported build (%ls).\n\nThis launcher only builds "
          u"the supported USA disc.",
          result.dol_sha1, request.dol_sha1));
    if (cancelled(cancel)) return fail_clear(u"cancelled");

    if (!inside(*image, disc.fst_offset, disc.fst_size)) return fail_clear(cut_short(u"sys/fst.bin"));
    std::vector<std::uint8_t> table;
    if (!image->read_at(disc.fst_offset, disc.fst_size, table, &error)) return fail(error);
    const int shift = fst_offset_shift(table, *image, image->logical_size(), &error);
    if (shift < 0) return fail(error);
    std::vector<FstFile> fst_files;
    if (!walk_fst(table, fst_files, &error)) return fail(error);
    table = {};
    std::vector<std::uint8_t> apploader;
    if (!image->read_at(kApploaderOffset, kApploaderHeaderSize, apploader, &error))
      return fail(error);

    std::vector<ExtractExtent> extents;
    extents.reserve(5 + fst_files.size());
    extents.push_back({0, kDiscHeaderSize, 0, u"sys/boot.bin"});
    extents.push_back({kBi2Offset, kBi2Size, 0, u"sys/bi2.bin"});
    extents.push_back({kApploaderOffset, apploader_length(apploader), 0, u"sys/apploader.img"});
    extents.push_back({disc.dol_offset, dol_size, 0, u"sys/main.dol"});
    extents.push_back({disc.fst_offset, disc.fst_size, 0, u"sys/fst.bin"});
    for (FstFile& file : fst_files) {
      if (!make_safe_relative_path(file.path))
        return fail_clear(u"the disc's file table has an unsafe path");
      extents.push_back({file.offset << shift, file.length, 0, std::move(file.path)});
    }
    fst_files = {};
    {
      std::vector<std::u16string> paths;
      paths.reserve(extents.size());
      for (const ExtractExtent& e : extents) paths.push_back(e.path);
      // Two entries for one output path would overwrite each other's file
      // (or need a file and a folder of one name), and the manifest would
      // then point two disc stretches at one file.
      const std::ptrdiff_t clash = find_path_clash(paths);
      if (clash >= 0)
        return fail_clear(format(u"the disc's file table has two entries for %ls",
                                 paths[static_cast<std::size_t>(clash)]));
    }
    for (const ExtractExtent& e : extents)
      if (!inside(*image, e.disc_offset, e.length)) return fail_clear(cut_short(e.path));

    // Front to back, so the image is read in one sweep.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const ExtractExtent& a, const ExtractExtent& b) {
                       return a.disc_offset < b.disc_offset;
                     });
    std::uint64_t total = 0;
    for (const ExtractExtent& e : extents) total += e.length;

    if (!remove_all_with_retry(new_dir, &error))
      return fail_clear(format(
          u"cannot clear %ls before extracting: %ls\n\nClose anything that has that folder open "
          u"and extract again.",
          path_text(new_dir), error));
    report(8, u"Writing the disc tree…");

    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(total, 1), kPiece)));
    std::uint64_t written = 0;
    for (const ExtractExtent& e : extents) {
      if (cancelled(cancel)) return fail_clear(u"cancelled");
      const fs::path target = target_path(new_dir, e.path);
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);   // a failure shows at the open below
      std::ofstream out;
      out.rdbuf()->pubsetbuf(nullptr, 0);
      out.open(target, std::ios::binary | std::ios::trunc);
      if (!out) return fail(format(u"cannot write %ls", path_text(target)));
      for (std::uint64_t done = 0; done < e.length;) {
        if (done > 0 && cancelled(cancel)) return fail_clear(u"cancelled");
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(e.length - done, buffer.size()));
        if (!image->read(e.disc_offset + done, std::span(buffer.data(), piece), &error))
          return fail(error);
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(piece));
        if (!out) return fail(format(u"cannot write %ls", path_text(target)));
        done += piece;
      }
      out.close();
      if (!out) return fail(format(u"cannot write %ls", path_text(target)));
      written += e.length;
      result.files += 1;
      const std::uint64_t percent = total == 0 ? 8 : std::min<std::uint64_t>(8 + written * 82 / total, 90);
      report(static_cast<int>(percent), format(u"Writing %ls…", e.path));
    }
    buffer = {};

    DiscManifest manifest;
    manifest.disc_id = request.disc_id;
    manifest.dol_sha1 = result.dol_sha1;
    manifest.image_size = image->logical_size();
    manifest.extents = std::move(extents);
    if (!write_disc_manifest(new_dir / "disc.manifest", manifest))
      return fail_clear(u"cannot write disc.manifest");
    report(92, u"Putting the disc in place…");

    if (!restore_left_behind(request.dest, old_dir, &error)) return fail_clear(error);
    if (!remove_all_with_retry(old_dir, &error))
      return fail_clear(format(
          u"cannot clear the disc left behind at %ls: %ls\n\nClose anything that has that folder "
          u"open and extract again.",
          path_text(old_dir), error));
    bool moved_aside = false;
    if (present(request.dest)) {
      if (!rename_with_retry(request.dest, old_dir, &error))
        return fail_clear(format(
            u"cannot move the disc at %ls aside: %ls\n\nClose the game, and any folder window on "
            u"it, and extract again.",
            path_text(request.dest), error));
      moved_aside = true;
    }
    if (rename_with_retry(new_dir, request.dest, &error)) {
      remove_all_with_retry(old_dir);
      result.ok = true;
      result.bytes = written;
      report(100, u"Disc extracted");
      return result;
    }
    std::u16string back_error;
    if (moved_aside && !rename_with_retry(old_dir, request.dest, &back_error)) {
      // Neither disc is in place now: both stay whole where they are, and
      // the next extraction puts the previous one back first.
      return fail(format(
          u"cannot put the extracted disc in place: %ls\n\nThe disc it was replacing could not be "
          u"moved back either: %ls\n\nIt is still at %ls, and the new disc is complete at %ls. "
          u"Close anything that has the folders open and extract again.",
          error, back_error, path_text(old_dir), path_text(new_dir)));
    }
    return fail_clear(format(
        u"cannot put the extracted disc in place: %ls\n\nAnother program is holding one of the "
        u"written files open, such as a virus scanner. Let it finish, or close the folder, and "
        u"extract again.",
        error));
  } catch (const std::exception& e) {
    // Allocation and file system failures the calls above do not turn into
    // results themselves.
    return fail_clear(utf8_to_wide(e.what()));
  }
}

}  // namespace kvl
