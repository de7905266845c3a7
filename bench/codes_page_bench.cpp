// The Codes page with 1 000 codes for one disc (500 of the user's, 500 from
// the guide cache): opening it and painting a frame at 1920x1080 against the
// 4 ms goal, a refresh (both lists read and merged again) against 20 ms; and
// reading 2 MB guide pages, Markdown and HTML, against 50 ms.
// Then the largest guide the fetch accepts: a 4 MiB page of tiny codes, all
// of which the cache keeps, and what a refresh costs the UI thread
// (load_codes, then enabled_codes for the runtime's files) against the 50 ms
// budget, beside the time to read the cache file's bytes; also for costly
// shapes of code.
//   codes_page_bench [frame.bmp]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "best_of.h"
#include "codes/code_lists.h"
#include "codes/geckos_screen.h"
#include "codes/guide_fetch.h"
#include "codes/guides.h"
#include "core/platform.h"
#include "core/text.h"
#include "tests/ui/bmp_writer.h"
#include "ui/canvas.h"
#include "ui/host_fake.h"

namespace {

namespace fs = std::filesystem;

std::string code_body(int i) {
  static const char* const kBodies[] = {
      "040374B8 60000000\n",
      "20001000 00000001\n02223258 0017FFFF\nE2000001 00000000\n",
      "06001000 00000010\n11223344 55667788\n99AABBCC DDEEFF00\n",
      "42000000 80001000\n14000010 3F800000\nE0000000 80008000\n",
  };
  return kBodies[i % 4];
}

std::string code_list(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += "$Code " + std::to_string(i) + "\n" + code_body(i);
  return text;
}

const std::string kProse =
    "This one was found by a player in the forum thread; it has been tested on the US disc and the PAL "
    "disc, and it is safe to switch on together with the others in this section of the guide. ";

// About `bytes` of guide: prose between headed code blocks, as real guides are.
std::u16string markdown_guide(std::size_t bytes, std::size_t* codes) {
  std::string text = "# Codes\n\n";
  *codes = 0;
  for (int i = 0; text.size() < bytes; ++i, ++*codes)
    text += "## Code " + std::to_string(i) + "\n" + kProse + kProse + "\n\n```\n" + code_body(i) + "```\n\n";
  return kvl::utf8_to_wide(text);
}

std::u16string html_guide(std::size_t bytes, std::size_t* codes) {
  std::string text = "<html><body>\n";
  *codes = 0;
  for (int i = 0; text.size() < bytes; ++i, ++*codes) {
    std::string body = code_body(i);
    std::string lines;
    for (std::size_t at = 0; at < body.size();) {
      const std::size_t end = body.find('\n', at);
      lines += body.substr(at, end - at) + "<br />\n";
      at = end + 1;
    }
    text += "<p>" + kProse + "&amp; " + kProse + "</p>\n<code>Code " + std::to_string(i) + "<br />\n" + lines + "</code>\n";
  }
  return kvl::utf8_to_wide(text + "</body></html>\n");
}

void report(const char* what, double ms, double goal) {
  std::printf("%-54s %8.3f ms   goal %6.1f ms   %s\n", what, ms, goal, ms <= goal ? "ok" : "OVER");
}

// A Markdown guide page of the tiniest codes, as many as fit under the
// fetch's download cap (one name for all: the readers number them).
std::u16string largest_guide(std::size_t* codes) {
  std::string text = "# Codes\n";
  *codes = 0;
  for (;; ++*codes) {
    const std::string one = "## C\n```\n04000000 00000000\n```\n";
    if (text.size() + one.size() > kvl::kGuideMaxBytes) break;
    text += one;
  }
  return kvl::utf8_to_wide(text);
}

// `count` codes of `lines` copies of `line` each.
std::string shaped_list(int count, int lines, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "$Shape " + std::to_string(i) + "\n";
    for (int k = 0; k < lines; ++k) text += line + "\n";
    text += std::string(72, '$') + "\n";
  }
  return text;
}

// What one refresh of the page costs the UI thread with the guide cache as
// it is: the rows reloaded, then the applied codes for the runtime's files;
// the first after the cache changed (a page that has read nothing yet), and
// one that finds the files as they were, as every focus regain runs it.
void report_refresh(const char* what, kvl::GeckosScreen& page, const fs::path& cache) {
  std::string bytes;
  const double read_ms = kvl::bench::best_ms(5, [&] { kvl::read_file_bytes(cache, &bytes); });
  std::size_t on = 0;
  const double first_ms = kvl::bench::best_ms(3, [&] {
    kvl::GeckosScreen fresh(page.host, page.state);
    fresh.load_codes();
    fresh.enabled_codes();
  });
  page.load_codes();
  const double ms = kvl::bench::best_ms(5, [&] {
    page.load_codes();
    on = page.enabled_codes().size();
  });
  std::printf("  %s: %zu rows, %zu applied, cache %.1f MB read in %.3f ms\n", what, page.codes.size(), on,
              double(bytes.size()) / 1e6, read_ms);
  report("  the first refresh after the cache changed", first_ms, 50);
  report("  a refresh that finds the files as they were", ms, 50);
}

void largest_guide_section(const fs::path& root, kvl::GeckosScreen& page, kvl::LauncherState& state) {
  const fs::path cache = kvl::gecko_online_path(root, u"GTSTQZ");
  kvl::write_file(kvl::gecko_list_path(root, u"GTSTQZ"), code_list(0, 20));
  state.settings.codes[u"kazvel"] = {u"Code 3", u"C", u"C (2000)"};

  std::size_t found = 0;
  const std::u16string page_text = largest_guide(&found);
  std::vector<kvl::GeckoCode> read;
  kvl::GuideFetchOutcome kept;
  const double parse_ms = kvl::bench::best_ms(1, [&] { read = kvl::parse_guide(page_text, kvl::GuideKind::Markdown); });
  const double keep_ms = kvl::bench::best_ms(1, [&] { kept = kvl::cache_guide_codes(read, cache); });
  std::printf("\nthe largest guide the fetch accepts: %.2f MiB, %zu codes; kept %llu\n",
              double(kvl::wide_to_utf8(page_text).size()) / (1 << 20), found,
              static_cast<unsigned long long>(kept.count));
  std::printf("  fetch thread (not the UI's): read the page %.1f ms, keep and write the cache %.1f ms\n", parse_ms,
              keep_ms);
  report_refresh("the cache as the fetch writes it", page, cache);

  // Costly shapes of code, 500 000 characters of each.
  struct Shape {
    const char* what;
    int count;
    int lines;
    std::string line;
  };
  for (const Shape& shape : {Shape{"28 codes of 1000 writes", 28, 1000, "04001000 00000001"},
                             Shape{"1 code of 250 000 lines that name no value", 1, 249990, "0"},
                             Shape{"27 codes of 1000 assembly lines", 27, 1000, "C2001000 00000000"},
                             Shape{"5 codes of one 99 000-character line", 5, 1, std::string(99000, '7')}}) {
    kvl::write_file(cache, shaped_list(shape.count, shape.lines, shape.line));
    report_refresh(shape.what, page, cache);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string error;
  const fs::path root = fs::temp_directory_path() / ("kvl-codes-bench-" + std::to_string(kvl::current_pid()));
  fs::create_directories(root / "kazvel");
  kvl::write_file(root / "kazvel" / "CMakeLists.txt", "set(DISC_ID GTSTQZ)\nset(TITLE \"Kazvel: Skarnfall\")\n");
  fs::create_directories(root / "geckos" / "online");
  kvl::write_file(kvl::gecko_list_path(root, u"GTSTQZ"), code_list(0, 500));
  kvl::write_file(kvl::gecko_online_path(root, u"GTSTQZ"), code_list(500, 500));

  kvl::FakeHost fake;
  kvl::LauncherState state;
  state.project.emplace(root, u"kazvel");
  for (int i = 0; i < 1000; i += 7) state.settings.codes[u"kazvel"].push_back(kvl::format(u"Code %d", i));
  kvl::GeckosScreen page(&fake.host, &state);

  kvl::Canvas canvas;
  if (!canvas.init(nullptr, &error)) {
    std::fprintf(stderr, "%s\n", kvl::wide_to_utf8(error).c_str());
    return 1;
  }
  kvl::Painter painter(&canvas);
  const int pw = 1920, ph = 1080;
  const float scale = std::clamp(std::min(pw / 1060.0f, ph / 820.0f), 1.0f, 2.0f);
  const float w = std::round(pw / scale), h = std::round(ph / scale);
  canvas.resize(pw, ph, scale);

  bool with_page = true;
  auto frame = [&] {
    canvas.clear(kvl::Color::from_rgb(0x12141A));
    painter.clear_regions();
    canvas.fill_rect(kvl::Box{0, 0, w, h}, kvl::Color::from_rgb(0, 0.62f));
    page.visible_rows = std::clamp(int(std::trunc((h - 338) / 22)), 3, 12);
    const float height = 22.0f * float(kvl::clamp_to_code_count(page.codes, page.visible_rows)) + 308;
    const kvl::Rect panel{(w - 760) / 2, (h - height) / 2, 760, height};
    canvas.fill_round_rect(kvl::Box::of(panel), 16, kvl::Color::from_rgb(0x171A21));
    canvas.stroke_round_rect(kvl::Box::of(panel), 16, kvl::Color::from_rgb(0x333A46), 1);
    canvas.draw_text(u"Geckos — Kazvel: Skarnfall", kvl::Box{panel.x + 26, panel.y + 20, panel.x + panel.w - 26, panel.y + 50},
                     3, kvl::Color::from_rgb(0xE7E9EF), 0, 0, true);
    if (with_page) page.paint(kvl::PaintContext{&canvas, &painter, w, h}, panel, false);
    painter.draw_button(61, kvl::Rect{panel.x + panel.w - 156, panel.y + panel.h - 56, 130, 36}, u"Done", true, true,
                        false, 8);
  };

  page.open();
  std::printf("codes on the page: %zu, applied: %zu\n", page.codes.size(), page.selection.applied.size());
  report("open the page (both lists read, merged, assessed)", kvl::bench::best_ms(10, [&] { page.open(); }), 20);
  report("refresh (load_codes)", kvl::bench::best_ms(10, [&] { page.load_codes(); }), 20);
  with_page = false;
  report("frame without the page (clear, dim, panel, title)", kvl::bench::best_ms(30, frame), 4);
  with_page = true;
  report("paint one frame at 1920x1080", kvl::bench::best_ms(30, frame), 4);
  {
    const float height = 22.0f * 12 + 308;
    const kvl::Rect panel{(w - 760) / 2, (h - height) / 2, 760, height};
    report("the page's own painting alone", kvl::bench::best_ms(30, [&] {
             painter.clear_regions();
             page.paint(kvl::PaintContext{&canvas, &painter, w, h}, panel, false);
           }), 4);
  }
  page.paste_text = kvl::utf8_to_wide(code_list(0, 40)) + std::u16string(300, u'A');
  page.paste_focus = true;
  page.scroll_offset = 600;
  report("paint, scrolled, with a long pasted text", kvl::bench::best_ms(30, frame), 4);
  if (argc > 1) kvl::test::write_bmp(argv[1], canvas.pixels().data(), canvas.width(), canvas.height());

  std::size_t md_codes = 0, html_codes = 0;
  const std::u16string md = markdown_guide(2 << 20, &md_codes);
  const std::u16string html = html_guide(2 << 20, &html_codes);
  std::size_t md_read = 0, html_read = 0;
  const double md_ms = kvl::bench::best_ms(5, [&] { md_read = kvl::parse_guide(md, kvl::GuideKind::Markdown).size(); });
  const double html_ms = kvl::bench::best_ms(5, [&] { html_read = kvl::parse_guide(html, kvl::GuideKind::Html).size(); });
  std::printf("2 MB Markdown guide: %zu of %zu codes read; 2 MB HTML guide: %zu of %zu\n", md_read, md_codes, html_read,
              html_codes);
  report("read a 2 MB Markdown guide", md_ms, 50);
  report("read a 2 MB HTML guide", html_ms, 50);

  largest_guide_section(root, page, state);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
