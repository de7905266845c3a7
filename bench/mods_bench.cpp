// The mods data path before a game start: 200 mod folders of 50 disc files
// each (10 000 overlays) and 500 code lines; scan the folders, build the
// list and write mods.manifest, mods.gecko and mods.code. Goal: under 100 ms
// warm, and a second write with nothing changed writes nothing.
// Then the catalog that every reload of the Mods page reads: 8000 patch
// entries (region twins among them), beside the JSON parse of the same text
// alone, which reading the catalog cannot beat. Goal: within a few times the
// parse alone.
// Then the list that the Mods page's reload builds from that catalog with
// 400 patch files (in the disc's own folder and directly in the patches
// folder, region twins' old names among them), beside the same list with no
// patch files. Goal: under 50 ms, and growing with files plus entries, not
// their product.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/best_of.h"
#include "core/json.h"
#include "core/text.h"
#include "mods/mod_catalog.h"
#include "mods/mod_list.h"
#include "mods/mod_runtime_files.h"

namespace fs = std::filesystem;

namespace {

// 8000 patch entries: 4000 names, each once for two region discs.
std::u16string big_catalog() {
  std::string json = "{\"mods\":[";
  char entry[512];
  for (int i = 0; i < 8000; ++i) {
    std::snprintf(entry, sizeof entry,
                  "%s{\"id\":\"patch-%d\",\"name\":\"Patch %d\",\"version\":\"1.%d\",\"kind\":\"patch\","
                  "\"disc_id\":\"%s\",\"url\":\"https://example.invalid/p%d.zip\",\"sha256\":\"%064d\"}",
                  i ? "," : "", i, i / 2, i, i % 2 ? "GKVPQZ" : "GKVEQZ", i, i);
    json += entry;
  }
  return kvl::utf8_to_wide(json + "]}");
}

void catalog_bench() {
  const std::u16string text = big_catalog();
  std::size_t entries = 0;
  const double parse_ms = kvl::bench::best_ms(5, [&] {
    kvl::JsonReader reader(text);
    kvl::JsonValue root;
    if (!reader.parse_value(root, 0)) std::printf("unexpected: the JSON does not parse\n");
  });
  const double catalog_ms = kvl::bench::best_ms(5, [&] {
    std::u16string error;
    entries = kvl::parse_mods_json(text, &error).size();
  });
  std::printf("mods.json of 8000 patch entries (%zu kept): %.1f ms; the JSON parse alone: %.1f ms (%.1fx; goal < 3x)\n",
              entries, catalog_ms, parse_ms, catalog_ms / parse_ms);
}

void reload_bench() {
  std::string pattern = (fs::temp_directory_path() / "kvl-mods-reload-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return;
  const fs::path root = pattern;
  std::u16string error;
  const std::vector<kvl::CatalogEntry> catalog = kvl::parse_mods_json(big_catalog(), &error);
  auto list = [&] { return kvl::scan_mods(catalog, root / "mods", root / "patches", u"GKVEQZ"); };
  std::size_t rows = 0;
  const double anchor_ms = kvl::bench::best_ms(5, [&] { rows = list().size(); });
  const std::size_t catalog_rows = rows;
  char name[128];
  for (int k = 0; k < 400; ++k) {
    // Entry 2j is "Patch j" for GKVEQZ, 2j+1 its twin for GKVPQZ.
    const int j = k * 9;
    if (k % 2 == 0) {
      std::snprintf(name, sizeof name, "patches/GKVEQZ/Patch %d-1.%d.xdelta", j, 2 * j);
    } else if (k % 4 == 1) {
      std::snprintf(name, sizeof name, "patches/Patch %d-1.%d.xdelta", j, 2 * j);
    } else {
      std::snprintf(name, sizeof name, "patches/Loose %d.xdelta", k);
    }
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << "delta";
  }
  std::size_t local = 0;
  const double ms = kvl::bench::best_ms(5, [&] {
    const std::vector<kvl::ModEntry> entries = list();
    rows = entries.size();
    local = std::count_if(entries.begin(), entries.end(), [](const kvl::ModEntry& e) { return e.local; });
  });
  std::printf("Mods page list, 8000 catalog entries and 400 patch files (%zu rows, %zu local): %.1f ms; the same"
              " with no patch files (%zu rows): %.1f ms (goal < 50 ms)\n",
              rows, local, ms, catalog_rows, anchor_ms);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "kvl-mods-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  const fs::path disc = root / "game/rom/disc";
  fs::create_directories(disc);
  std::string manifest = "disc_id GKVEQZ\n";
  char line[256];
  for (int m = 0; m < 200; ++m) {
    const fs::path folder = root / "mods" / ("mod" + std::to_string(m));
    fs::create_directories(folder / "disc/files");
    std::ofstream(folder / "mod.txt") << "name=Mod " << m << "\ndisc_id=GKVEQZ\n";
    if (m < 100) {
      std::ofstream codes(folder / "gecko.txt");
      for (int c = 0; c < 5; ++c) codes << std::hex << 0x04000000 + (m * 5 + c) * 4 << " 00000001\n";
    }
    for (int f = 0; f < 50; ++f) {
      const int n = m * 50 + f;
      std::snprintf(line, sizeof line, "files/f%05d.bin", n);
      std::ofstream(folder / "disc" / line) << "data";
      std::snprintf(line, sizeof line, "extent %x 10 0 files/f%05d.bin\n", 0x100000 + n * 0x10, n);
      manifest += line;
    }
  }
  std::ofstream(disc / "disc.manifest") << manifest;

  std::vector<kvl::GeckoCode> codes;  // the other 500 code lines come from the mods' files above
  bool second_wrote = true;
  double stage[3] = {1e30, 1e30, 1e30};
  auto run = [&] {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<kvl::ModEntry> rows = kvl::scan_mods({}, root / "mods", root / "patches", u"GKVEQZ");
    std::vector<kvl::ModInfo> mods;
    for (kvl::ModEntry& e : rows) mods.push_back(e.info);
    auto t1 = std::chrono::steady_clock::now();
    kvl::ModsManifestResult r1 = kvl::write_mods_manifest(disc, disc / "disc.manifest", mods);
    auto t2 = std::chrono::steady_clock::now();
    kvl::ModCodesResult r2 = kvl::write_mods_codes(disc, mods, codes);
    auto t3 = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    stage[0] = std::min(stage[0], ms(t0, t1));
    stage[1] = std::min(stage[1], ms(t1, t2));
    stage[2] = std::min(stage[2], ms(t2, t3));
    second_wrote = r1.written || r2.written;
    if (r1.count != 10000 || r2.baked_count != 500) std::printf("unexpected: %zu overlays, %zu words\n", r1.count, r2.baked_count);
  };
  run();  // first write
  double cpu_best = 1e30;
  const double ms = kvl::bench::best_ms(5, [&] {
    const std::clock_t start = std::clock();
    run();
    cpu_best = std::min(cpu_best, 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC);
  });
  std::printf("scan + list + three runtime files, 10 000 overlays, 500 code lines: %.1f ms wall, %.1f ms CPU"
              " (goal < 100 ms)\n", ms, cpu_best);
  std::printf("  best stages: scan and list %.1f ms, mods.manifest %.1f ms, mods.gecko and mods.code %.1f ms\n",
              stage[0], stage[1], stage[2]);
  std::printf("rewrite with nothing changed wrote a file: %s (goal: no)\n", second_wrote ? "yes" : "no");
  std::error_code ec;
  fs::remove_all(root, ec);
  catalog_bench();
  reload_bench();
  return 0;
}
