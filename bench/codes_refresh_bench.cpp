// What the Codes page costs the UI thread with very long code lists, against
// the 50 ms budget, beside the time to read the list file's bytes:
// - a 4 MiB list of the player's own small codes with 20 000 switched on:
//   opening the page, a refresh as every focus regain runs it (the rows
//   reloaded, then the switched-on codes for the runtime's files) with the
//   files unchanged and after another program changed the list, and the
//   runtime's code files written from those codes (the mods' part of the
//   refresh);
// - a 1 MiB paste of small codes applied: the list edited and written, the
//   settings written, and the refresh that Apply asks for;
// - a guide cache of the largest guide page the fetch accepts (4 MiB of tiny
//   codes), every code of it kept.
// - the App's whole refresh, as every focus regain runs it, with that list
//   and its 20 000 names in settings.ini: the settings read again, the
//   pages reloaded and the runtime's files rewritten.
//   codes_refresh_bench [own|paste|guide|app]
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "best_of.h"
#include "codes/code_lists.h"
#include "codes/geckos_screen.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "mods/mod_runtime_files.h"
#include "project/disc_manifest.h"
#include "ui/host_fake.h"

namespace {

namespace fs = std::filesystem;

void report(const char* what, double ms, double goal) {
  std::printf("  %-58s %8.2f ms   goal %5.1f ms   %s\n", what, ms, goal, ms <= goal ? "ok" : "OVER");
}

void anchor(const char* what, double ms) { std::printf("  %-58s %8.2f ms   (anchor)\n", what, ms); }

std::string code_line(int i) {
  char line[32];
  std::snprintf(line, sizeof line, "04%06X %08X", (i * 4) & 0xFFFFFF, i);
  return line;
}

// About `bytes` of codes "<prefix>N", one write each, as the list writer
// stores them (a separator after each) or as people write them (none).
std::string small_codes(std::size_t bytes, const std::string& prefix, bool separators, int* count) {
  std::string text;
  int n = 0;
  while (text.size() < bytes) {
    text += "$" + prefix + std::to_string(n) + "\n" + code_line(n) + "\n";
    if (separators) text += std::string(72, '$') + "\n";
    ++n;
  }
  *count = n;
  return text;
}

double read_ms(const fs::path& file) {
  std::string bytes;
  return kvl::bench::best_ms(5, [&] { kvl::read_file_bytes(file, &bytes); });
}

struct Bench {
  fs::path root = fs::temp_directory_path() / ("kvl-codes-refresh-bench-" + std::to_string(kvl::current_pid()));
  kvl::FakeHost fake;
  kvl::LauncherState state;
  kvl::GeckosScreen page{&fake.host, &state};

  Bench() {
    fs::create_directories(root / "kazvel");
    fs::create_directories(root / "config");
    kvl::set_env(u"APPDATA", kvl::path_text(root / "config"));
    kvl::write_file(root / "kazvel" / "CMakeLists.txt", "set(DISC_ID GTSTQZ)\nset(TITLE \"Kazvel: Skarnfall\")\n");
    fs::create_directories(root / "geckos" / "online");
    fs::create_directories(root / "disc");
    state.project.emplace(root, u"kazvel");
    // As the App's refresh does it, less the mods' own reload.
    fake.host.refresh = [this] {
      page.load_codes();
      page.enabled_codes();
    };
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path own() const { return kvl::gecko_list_path(root, u"GTSTQZ"); }
  fs::path cache() const { return kvl::gecko_online_path(root, u"GTSTQZ"); }

  // Switches on `on` codes spread over the `count` codes "<prefix>N".
  void switch_on(const std::string& prefix, int count, int on) {
    auto& names = state.settings.codes[u"kazvel"];
    names.clear();
    for (int i = 0; i < on; ++i) names.push_back(kvl::utf8_to_wide(prefix + std::to_string(i * (count / on))));
  }

  std::size_t refresh() {
    page.load_codes();
    return page.enabled_codes().size();
  }

  // Reports a fresh page's opening against `open_goal`, then opens this one
  // and reports a refresh with the files unchanged; the codes switched on.
  std::size_t open_and_refresh(const char* open_what, double open_goal) {
    report(open_what, kvl::bench::best_ms(3, [&] {
             kvl::GeckosScreen fresh(&fake.host, &state);
             fresh.open();
           }), open_goal);
    page.open();
    std::size_t on = 0;
    report("refresh, files unchanged (load_codes + enabled_codes)", kvl::bench::best_ms(5, [&] { on = refresh(); }),
           50);
    return on;
  }
};

void own_list_section(bool separators) {
  Bench b;
  int count = 0;
  const std::string list = small_codes(4u << 20, "Code ", separators, &count);
  kvl::write_file(b.own(), list);
  b.switch_on("Code ", count, 20000);
  std::printf("\nthe player's own list, 4 MiB of %d small codes%s, 20 000 switched on\n", count,
              separators ? " as the launcher writes them" : " without separators");
  anchor("read the list file's bytes", read_ms(b.own()));
  std::size_t on = b.open_and_refresh("open the page (the list read into codes)", 50);
  int k = 0;
  report("refresh after another program changed the list", kvl::bench::best_ms(3, [&] {
           kvl::write_file(b.own(), list + "$Added " + std::to_string(k++) + "\n04001000 00000001\n");
           on = b.refresh();
         }), 50);
  std::printf("  rows %zu, switched on %zu\n", b.page.codes.size(), on);
  const std::vector<kvl::GeckoCode> codes = b.page.enabled_codes();
  kvl::ModCodesResult written;
  report("the runtime's code files from them (the mods' part)", kvl::bench::best_ms(3, [&] {
           fs::remove(b.root / "disc" / "mods.gecko");
           written = kvl::write_mods_codes(b.root / "disc", {}, codes);
         }), 50);
}

void paste_section() {
  Bench b;
  int mine = 0, pasted = 0;
  const std::string list = small_codes(64u << 10, "Mine ", true, &mine);
  const std::u16string paste = kvl::utf8_to_wide(small_codes(1u << 20, "Pasted ", false, &pasted));
  std::printf("\na 1 MiB paste of %d small codes applied to a list of %d\n", pasted, mine);
  double apply_ms = 1e30;
  for (int run = 0; run < 3; ++run) {
    kvl::write_file(b.own(), list);
    b.state.settings.codes.clear();
    b.page.open();
    b.page.paste_text = paste;
    apply_ms = std::min(apply_ms, kvl::bench::best_ms(1, [&] { b.page.apply(); }));
  }
  std::printf("  %s\n", kvl::wide_to_utf8(b.page.status).c_str());
  anchor("read the list file's bytes after", read_ms(b.own()));
  report("Apply (list edited and written, settings, refresh)", apply_ms, 50);
  std::size_t on = 0;
  report("refresh after, files unchanged", kvl::bench::best_ms(5, [&] { on = b.refresh(); }), 50);
  std::printf("  rows %zu, switched on %zu\n", b.page.codes.size(), on);
  report("the same paste applied again", kvl::bench::best_ms(3, [&] {
           b.page.paste_text = paste;
           b.page.apply();
         }), 50);
}

void guide_section() {
  Bench b;
  // The tiniest codes of a guide as the fetch stores them, as many as a
  // 4 MiB page can hold.
  std::string list;
  int count = 0;
  for (; count < 135000; ++count) list += "$Guide " + std::to_string(count) + "\n04000000 00000000\n" + std::string(72, '$') + "\n";
  kvl::write_file(b.cache(), list);
  b.switch_on("Guide ", count, 3);
  std::printf("\nthe guide cache of the largest guide page the fetch accepts: %d codes, %.1f MB\n", count,
              double(list.size()) / 1e6);
  anchor("read the cache file's bytes", read_ms(b.cache()));
  const std::size_t on = b.open_and_refresh("open the page (the cache read into codes)", 100);
  std::printf("  rows %zu, switched on %zu\n", b.page.codes.size(), on);
}

void app_section() {
  const fs::path root = fs::temp_directory_path() / ("kvl-codes-app-bench-" + std::to_string(kvl::current_pid()));
  fs::remove_all(root);
  fs::create_directories(root / "config");
  fs::create_directories(root / "geckos");
  fs::create_directories(root / "kazvel" / "rom" / "disc" / "files");
  kvl::set_env(u"APPDATA", kvl::path_text(root / "config"));
  kvl::write_file(root / "kazvel" / "CMakeLists.txt", "set(DISC_ID GTSTQZ)\nset(TITLE \"Kazvel: Skarnfall\")\n");
  kvl::DiscManifest manifest;
  manifest.disc_id = u"GTSTQZ";
  manifest.image_size = 0x1000;
  manifest.extents = {{0, 0x1000, 0, u"files/a.bin"}};
  kvl::write_file(root / "kazvel" / "rom" / "disc" / "files" / "a.bin", std::string(0x1000, 'a'));
  kvl::write_disc_manifest(root / "kazvel" / "rom" / "disc" / "disc.manifest", manifest);
  int count = 0;
  const std::string list = small_codes(4u << 20, "Code ", true, &count);
  kvl::write_file(kvl::gecko_list_path(root, u"GTSTQZ"), list);
  {
    kvl::Settings settings;
    settings.check_updates = false;
    auto& names = settings.codes[u"kazvel"];
    for (int i = 0; i < 20000; ++i) names.push_back(kvl::utf8_to_wide("Code " + std::to_string(i * (count / 20000))));
    kvl::save_settings(settings);
  }
  std::printf("\nthe App with the player's own list, 4 MiB of %d small codes, 20 000 switched on in settings.ini\n",
              count);
  {
    kvl::App app;
    app.headless = true;
    app.state.reload_settings();
    app.state.open_project(root, u"kazvel");
    app.refresh();
    anchor("read the list file's bytes", read_ms(kvl::gecko_list_path(root, u"GTSTQZ")));
    report("the App's refresh, files unchanged", kvl::bench::best_ms(5, [&] { app.refresh(); }), 50);
    int k = 0;
    report("the App's refresh after another program changed the list", kvl::bench::best_ms(3, [&] {
             kvl::write_file(kvl::gecko_list_path(root, u"GTSTQZ"),
                             list + "$Added " + std::to_string(k++) + "\n04001000 00000001\n");
             app.refresh();
           }), 50);
    const std::string gecko = [&] {
      std::string bytes;
      kvl::read_file_bytes(root / "kazvel" / "rom" / "disc" / "mods.gecko", &bytes);
      return bytes;
    }();
    std::printf("  mods.gecko %zu bytes\n", gecko.size());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "own") {
    own_list_section(true);
    own_list_section(false);
  }
  if (only.empty() || only == "paste") paste_section();
  if (only.empty() || only == "guide") guide_section();
  if (only.empty() || only == "app") app_section();
  return 0;
}
