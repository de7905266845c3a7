// Builds small (or, for the benchmark, large) GameCube disc images for the
// disc tests: boot.bin with the disc ID and magic word, bi2, an apploader, a
// main.dol with its section table and a file table with nested folders, file
// data and padding made from a seeded generator so that nothing big is held
// in memory. It also gives what a correct extraction must produce: every
// file's bytes and the manifest text. Knobs make shifted offsets, junk
// padding and damaged tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kvl::test {

struct SyntheticFile {
  std::string path;                 // below "files", "/" between parts
  std::uint64_t size = 0;
  std::vector<std::uint8_t> data;   // used when not empty; else seeded bytes
};

// One thing of the finished disc that the extractor must write.
struct ExpectedFile {
  std::string path;                 // relative to the disc folder
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

class SyntheticDisc {
 public:
  std::string disc_id = "GKVE01";
  bool gamecube_magic = true;
  int shift = 0;                       // 2 stores file offsets divided by four
  bool junk_padding = false;           // unused space filled with non-zero bytes
  std::uint64_t image_size = 0;        // 0: just past the last file
  std::uint64_t file_align = 0x800;
  std::uint32_t dol_text_size = 0x1800;
  std::uint32_t dol_data_size = 0x600;
  std::uint32_t apploader_body = 0x1200;
  std::vector<SyntheticFile> files;
  std::function<void(std::vector<std::uint8_t>& fst)> damage_fst;   // after the table is built

  // Lays the disc out; call after setting the knobs, before anything below.
  void build() {
    regions_.clear();
    expected_.clear();
    header_.assign(0x440, 0);
    std::memcpy(header_.data(), disc_id.data(), std::min<std::size_t>(disc_id.size(), 6));
    if (gamecube_magic) put32(header_, 0x1C, 0xC2339F3D);
    std::memcpy(&header_[0x20], "SYNTHETIC TEST DISC", 19);

    apploader_.assign(0x20 + apploader_body, 0);
    std::memcpy(apploader_.data(), "2026/12/14", 10);
    put32(apploader_, 0x14, apploader_body - 0x100);
    put32(apploader_, 0x18, 0x100);
    fill_seeded(0xA9910, 0x20, std::span(apploader_).subspan(0x20));

    dol_.assign(0x100 + dol_text_size + dol_data_size, 0);
    put32(dol_, 0x00, 0x100);
    put32(dol_, 0x90, dol_text_size);
    put32(dol_, 0x1C, 0x100 + dol_text_size);          // data section 0
    put32(dol_, 0x90 + 0x1C, dol_data_size);
    put32(dol_, 0x48, 0x80003100);
    put32(dol_, 0xE0, 0x80003100);                     // entry point
    fill_seeded(0xD01, 0x100, std::span(dol_).subspan(0x100));

    const std::uint64_t dol_offset = align(0x2440 + apploader_.size(), 0x100);
    const std::uint64_t fst_offset = align(dol_offset + dol_.size(), 0x100);
    build_fst(fst_offset);
    put32(header_, 0x420, static_cast<std::uint32_t>(dol_offset));
    put32(header_, 0x424, static_cast<std::uint32_t>(fst_offset));
    put32(header_, 0x428, static_cast<std::uint32_t>(fst_.size()));
    put32(header_, 0x42C, static_cast<std::uint32_t>(fst_.size()));

    regions_.push_back({0, header_.size(), &header_, 0});
    regions_.push_back({0x440, 0x2000, nullptr, 0xB12});
    regions_.push_back({0x2440, apploader_.size(), &apploader_, 0});
    regions_.push_back({dol_offset, dol_.size(), &dol_, 0});
    regions_.push_back({fst_offset, fst_.size(), &fst_, 0});
    expected_.push_back({"sys/boot.bin", 0, 0x440});
    expected_.push_back({"sys/bi2.bin", 0x440, 0x2000});
    expected_.push_back({"sys/apploader.img", 0x2440, apploader_.size()});
    expected_.push_back({"sys/main.dol", dol_offset, dol_.size()});
    expected_.push_back({"sys/fst.bin", fst_offset, fst_.size()});
    for (std::size_t i : order_) {
      const SyntheticFile& f = files[i];
      regions_.push_back({file_offsets_[i], f.size, f.data.empty() ? nullptr : &f.data, 0xF11E0000 + i});
      expected_.push_back({"files/" + f.path, file_offsets_[i], f.size});
    }
    if (image_size < end_) image_size = end_;
    std::stable_sort(regions_.begin(), regions_.end(),
                     [](const Region& a, const Region& b) { return a.offset < b.offset; });
    std::stable_sort(expected_.begin(), expected_.end(),
                     [](const ExpectedFile& a, const ExpectedFile& b) { return a.offset < b.offset; });
  }

  // Disc bytes [offset, offset + out.size()).
  void read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (junk_padding)
      fill_seeded(0x9AD, offset, out);
    else
      std::fill(out.begin(), out.end(), 0);
    const std::uint64_t end = offset + out.size();
    for (const Region& r : regions_) {
      const std::uint64_t lo = std::max(offset, r.offset), hi = std::min(end, r.offset + r.size);
      if (lo >= hi) continue;
      auto dst = out.subspan(lo - offset, hi - lo);
      if (r.bytes)
        std::memcpy(dst.data(), r.bytes->data() + (lo - r.offset), dst.size());
      else
        fill_seeded(r.seed, lo - r.offset, dst);
    }
  }

  std::vector<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t size) const {
    std::vector<std::uint8_t> out(size);
    read(offset, out);
    return out;
  }

  void write_iso(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> piece(std::size_t{4} << 20);
    for (std::uint64_t at = 0; at < image_size; at += piece.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), image_size - at));
      read(at, std::span(piece.data(), n));
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    }
  }

  // Blocks that hold only zeros are left out of the file.
  void write_ciso(const std::filesystem::path& path, std::uint32_t block_size) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> head(0x8000, 0), block(block_size);
    std::memcpy(head.data(), "CISO", 4);
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(block_size >> (8 * i));
    const std::uint64_t blocks = (image_size + block_size - 1) / block_size;
    out.write(reinterpret_cast<const char*>(head.data()), 0x8000);
    for (std::uint64_t b = 0; b < blocks && b < 0x7FF8; ++b) {
      read(b * block_size, block);
      if (std::all_of(block.begin(), block.end(), [](std::uint8_t v) { return v == 0; })) continue;
      head[8 + b] = 1;
      out.write(reinterpret_cast<const char*>(block.data()), block_size);
    }
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(head.data()), 0x8000);
  }

  const std::vector<ExpectedFile>& expected() const { return expected_; }
  const std::vector<std::uint8_t>& dol() const { return dol_; }
  const std::vector<std::uint8_t>& fst() const { return fst_; }

  // The manifest a correct extraction writes, given the ID it was asked for,
  // the digest of main.dol and the image's logical size.
  std::string manifest(const std::string& requested_id, const std::string& dol_sha1,
                       std::uint64_t logical_size) const {
    std::string text =
        "# GameCube disc manifest: offsets of the files beside it, extents to read them\n"
        "disc_id " + requested_id + "\ndol_sha1 " + dol_sha1 + "\n";
    char line[96];
    std::snprintf(line, sizeof line, "image_size %llx\n", static_cast<unsigned long long>(logical_size));
    text += line;
    for (const ExpectedFile& f : expected_) {
      std::snprintf(line, sizeof line, "extent %08llx %08llx %08llx ",
                    static_cast<unsigned long long>(f.offset), static_cast<unsigned long long>(f.size), 0ull);
      text += line + f.path + "\n";
    }
    return text;
  }

  // Seeded bytes: byte i of a stream is a function of the seed and i only.
  static void fill_seeded(std::uint64_t seed, std::uint64_t from, std::span<std::uint8_t> out) {
    std::size_t i = 0;
    while (i < out.size()) {
      const std::uint64_t pos = from + i;
      const std::uint64_t word = mix(seed * 0x9E3779B97F4A7C15ull + pos / 8);
      const unsigned in_word = static_cast<unsigned>(pos % 8);
      const std::size_t n = std::min<std::size_t>(8 - in_word, out.size() - i);
      for (std::size_t k = 0; k < n; ++k)
        out[i + k] = static_cast<std::uint8_t>(word >> (8 * (in_word + k)));
      i += n;
    }
  }

  static void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }

 private:
  struct Region {
    std::uint64_t offset, size;
    const std::vector<std::uint8_t>* bytes;   // or null: seeded
    std::uint64_t seed;
  };

  static std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static std::uint64_t align(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

  // Folders come before the files they hold, depth first, as mastering tools
  // write them; entries of one folder are in name order.
  void build_fst(std::uint64_t fst_offset) {
    struct Node {
      std::map<std::string, Node> dirs;
      std::map<std::string, std::size_t> files;   // name -> index in files
    };
    Node root;
    for (std::size_t i = 0; i < files.size(); ++i) {
      Node* n = &root;
      std::string rest = files[i].path;
      for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1))
        n = &n->dirs[rest.substr(0, slash)];
      n->files[rest] = i;
    }
    struct Entry { std::uint8_t type; std::uint32_t name, a, b; };
    std::vector<Entry> entries{{1, 0, 0, 0}};
    std::string names;
    std::vector<std::size_t>& order = order_;
    order.clear();
    std::function<void(const Node&, std::uint32_t)> add = [&](const Node& n, std::uint32_t parent) {
      for (const auto& [name, child] : n.dirs) {
        const std::size_t at = entries.size();
        entries.push_back({1, static_cast<std::uint32_t>(names.size()), parent, 0});
        names += name + '\0';
        add(child, static_cast<std::uint32_t>(at));
        entries[at].b = static_cast<std::uint32_t>(entries.size());
      }
      for (const auto& [name, index] : n.files) {
        entries.push_back({0, static_cast<std::uint32_t>(names.size()), 0, static_cast<std::uint32_t>(files[index].size)});
        names += name + '\0';
        order.push_back(index);
      }
    };
    add(root, 0);
    entries[0].b = static_cast<std::uint32_t>(entries.size());

    fst_.assign(entries.size() * 12 + names.size(), 0);
    const std::uint64_t data_start = align(fst_offset + fst_.size(), file_align);
    file_offsets_.assign(files.size(), 0);
    std::uint64_t at = data_start;
    for (std::size_t index : order) {
      file_offsets_[index] = at;
      at = align(at + files[index].size, file_align);
    }
    end_ = std::max(at, data_start);
    std::size_t file_no = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry e = entries[i];
      if (e.type == 0) e.a = static_cast<std::uint32_t>(file_offsets_[order[file_no++]] >> shift);
      fst_[i * 12] = e.type;
      fst_[i * 12 + 1] = static_cast<std::uint8_t>(e.name >> 16);
      fst_[i * 12 + 2] = static_cast<std::uint8_t>(e.name >> 8);
      fst_[i * 12 + 3] = static_cast<std::uint8_t>(e.name);
      put32(fst_, i * 12 + 4, e.a);
      put32(fst_, i * 12 + 8, e.b);
    }
    std::memcpy(fst_.data() + entries.size() * 12, names.data(), names.size());
    if (damage_fst) damage_fst(fst_);
  }

  std::vector<std::uint8_t> header_, apploader_, dol_, fst_;
  std::vector<std::uint64_t> file_offsets_;
  std::vector<std::size_t> order_;   // files in table order
  std::uint64_t end_ = 0;
  std::vector<Region> regions_;
  std::vector<ExpectedFile> expected_;
};

}  // namespace kvl::test
