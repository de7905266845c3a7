#include "project/disc_file_table.h"

#include "core/text.h"
#include "project/disc_image.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace kvl {

namespace {

constexpr std::uint64_t kEntrySize = 12;
// Longer than any file system takes a path below the disc folder; a table that
// nests deeper than this is damaged or crafted, and stopping here also bounds
// the memory its paths can take.
constexpr std::size_t kMaxPathLength = 4096;
// Every file keeps its whole path, so a small table of deep folders holding
// many files names gigabytes of text. Real discs list a few thousand short
// paths; this bound is a thousand times that.
constexpr std::uint64_t kMaxPathText = std::uint64_t{8} << 20;

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

bool fail(std::u16string* error, std::u16string text) {
  if (error) *error = std::move(text);
  return false;
}

struct Entry {
  std::uint8_t type;
  std::uint32_t name_offset;
  std::uint32_t offset;   // a directory's parent index
  std::uint32_t length;   // a directory's end index
};

Entry read_entry(std::span<const std::uint8_t> table, std::uint64_t index) {
  const std::uint8_t* p = table.data() + index * kEntrySize;
  return {p[0], be32(p) & 0xFFFFFF, be32(p + 4), be32(p + 8)};
}

bool is_control(char16_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

DiscHeader parse_disc_header(std::span<const std::uint8_t> header) {
  DiscHeader h;
  h.disc_id = utf8_to_wide(std::string_view(reinterpret_cast<const char*>(header.data()), 6));
  h.magic = be32(&header[0x1C]);
  h.dol_offset = be32(&header[0x420]);
  h.fst_offset = be32(&header[0x424]);
  h.fst_size = be32(&header[0x428]);
  return h;
}

std::uint64_t dol_length(std::span<const std::uint8_t> dol_header) {
  std::uint64_t length = 0;
  for (int i = 0; i < 18; ++i) {
    const std::uint64_t offset = be32(&dol_header[4 * i]);
    const std::uint64_t size = be32(&dol_header[0x90 + 4 * i]);
    if (size != 0) length = std::max(length, offset + size);
  }
  return length;
}

std::uint64_t apploader_length(std::span<const std::uint8_t> header) {
  return 32 + static_cast<std::uint64_t>(be32(&header[0x14])) + be32(&header[0x18]);
}

bool walk_fst(std::span<const std::uint8_t> table, std::vector<FstFile>& files,
              std::u16string* error) {
  if (table.size() < kEntrySize) return fail(error, u"the disc's file table is too small");
  const std::uint64_t count = be32(&table[8]);
  const std::uint64_t names = count * kEntrySize;
  if (table.size() < names) return fail(error, u"the disc's file table name area is past its end");
  if (count <= 1) return true;

  // One frame per open directory: where its contents end and how long its
  // path is, so that one path string serves the whole walk.
  struct Frame {
    std::uint64_t end;
    std::size_t path_length;
  };
  std::u16string path = u"files";
  std::vector<Frame> open{{count, path.size()}};
  std::uint64_t index = 1;
  std::uint64_t path_text = 0;
  for (;;) {
    if (index >= open.back().end) {
      // The directory hands its end index to its parent as the next entry.
      index = open.back().end;
      open.pop_back();
      if (open.empty()) return true;
      path.resize(open.back().path_length);
      continue;
    }
    if (table.size() < index * kEntrySize + kEntrySize)
      return fail(error, u"a file table entry is past the end of the table");
    const Entry entry = read_entry(table, index);
    const std::uint64_t name_at = names + entry.name_offset;
    const std::uint8_t* table_end = table.data() + table.size();
    const std::uint8_t* name = name_at < table.size() ? table.data() + name_at : table_end;
    const std::uint8_t* name_end = std::find(name, table_end, 0);
    if (name == name_end || name_end == table_end)
      return fail(error, u"a file table name is missing or unterminated");
    const std::size_t folder_length = path.size();
    path += u'/';
    path += utf8_to_wide(std::string_view(reinterpret_cast<const char*>(name),
                                          static_cast<std::size_t>(name_end - name)));
    if (path.size() > kMaxPathLength) return fail(error, u"a file table path is too long");
    if (entry.type == 1) {
      if (entry.length > count) return fail(error, format(u"directory %ls ends past the file table", path));
      if (entry.length <= index)
        return fail(error, format(u"directory %ls ends before its own entry", path));
      // A folder that reaches past its parent's end would have the parent's
      // later entries walked again after it, once per level of such
      // folders: a small table could then list billions of files.
      if (entry.length > open.back().end)
        return fail(error, format(u"directory %ls ends past the folder that holds it", path));
      open.push_back({entry.length, path.size()});
    } else {
      path_text += path.size();
      if (path_text > kMaxPathText)
        return fail(error, u"the disc's file table names more files than a disc can hold");
      files.push_back({path, entry.offset, entry.length});
      path.resize(folder_length);
    }
    ++index;
  }
}

int fst_offset_shift(std::span<const std::uint8_t> table, DiscImage& image,
                     std::uint64_t image_size, std::u16string* error) {
  if (table.size() < kEntrySize) {
    fail(error, u"the disc's file table is too small");
    return -1;
  }
  const std::uint64_t count = be32(&table[8]);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sized;   // (length, stored offset)
  for (std::uint64_t i = 0; i < count && i * kEntrySize + kEntrySize <= table.size(); ++i) {
    const Entry entry = read_entry(table, i);
    if (entry.type == 0 && entry.length != 0) sized.emplace_back(entry.length, entry.offset);
  }

  // A GameCube disc stores byte offsets; the probing below is for images
  // without the GameCube magic word. It must not decide a GameCube disc: a
  // CISO presents its whole map span as its size and a mastered disc pads its
  // unused space with non-zero bytes, and either made the probe pick shift 2
  // and read every file from the wrong place.
  std::vector<std::uint8_t> magic;
  if (!image.read_at(0x1C, 4, magic, error)) return -1;
  const bool gamecube = be32(magic.data()) == kGameCubeMagic;

  if (sized.empty()) return gamecube ? 0 : 2;
  std::sort(sized.begin(), sized.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::uint64_t end = 0;
  for (const auto& [length, offset] : sized) end = std::max(end, offset + length);

  std::vector<int> candidates;
  if (image_size >= 4 * end && !gamecube)
    candidates = {2, 0};
  else if (image_size >= end)
    candidates = {0};
  else {
    fail(error, format(u"the disc file table does not fit in the image (%llu bytes)",
                       static_cast<unsigned long long>(image_size)));
    return -1;
  }
  if (candidates.size() == 1) return candidates[0];

  std::vector<std::uint8_t> probe;
  for (int shift : candidates) {
    for (std::size_t i = 0; i < sized.size() && i < 4; ++i) {
      const auto [length, offset] = sized[i];
      const std::uint64_t size = std::clamp<std::uint64_t>(length / 4, 1, 256);
      if (!image.read_at((offset << shift) + length / 4, size, probe, error)) return -1;
      if (std::any_of(probe.begin(), probe.end(), [](std::uint8_t b) { return b != 0; }))
        return shift;
    }
  }
  return candidates[0];
}

bool make_safe_relative_path(std::u16string& path) {
  std::vector<std::u16string> parts;
  for (std::u16string& part : split(path, u'/')) {
    if (part == u"." || part == u"..") continue;
    if (std::any_of(part.begin(), part.end(),
                    [](char16_t c) { return c == u'\\' || c == u':' || is_control(c); }))
      return false;
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return false;
  path = join(parts, u"/");
  return true;
}

std::ptrdiff_t find_path_clash(const std::vector<std::u16string>& paths) {
  std::unordered_set<std::u16string> files;
  std::unordered_set<std::u16string> folders;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::u16string key = to_lower(paths[i]);
    if (files.count(key) || folders.count(key)) return static_cast<std::ptrdiff_t>(i);
    // Longest folder first: once one is known, every shorter one above it was
    // entered and checked with it, so each folder text is stored only once.
    for (std::size_t slash = key.rfind(u'/'); slash != std::u16string::npos && slash > 0;
         slash = key.rfind(u'/', slash - 1)) {
      std::u16string folder = key.substr(0, slash);
      if (folders.count(folder)) break;
      if (files.count(folder)) return static_cast<std::ptrdiff_t>(i);
      folders.insert(std::move(folder));
    }
    files.insert(key);
  }
  return -1;
}

}  // namespace kvl
