// gecko_bench [FILE]: translates every code of a code list file (or of a guide
// page: .md/.markdown as Markdown, .htm/.html as HTML) and prints the operation
// lines; then measures translation and guide reading on a large generated
// input, beside the plain line split of the same text as the floor.
#include "codes/code_lists.h"
#include "codes/guides.h"
#include "codes/translate.h"
#include "core/platform.h"
#include "core/text.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the work `rounds` times back to back and returns the mean seconds per round, so a slow
// first round counts in the average rather than being dropped as in a best-of figure.
template <typename F>
double seconds_of(F&& work, int rounds) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// Sizes are counted as UTF-8 bytes in millions, so every rate printed below is in decimal MB of
// UTF-8 text.
double megabytes(const std::u16string& text) { return kvl::wide_to_utf8(text).size() / 1e6; }

void print_program(const std::u16string& name, const std::u16string& text) {
  kvl::GeckoProgram program = kvl::translate_gecko(text, name);
  // The ops text goes out with no newline added after it; each warning then follows on its own
  // line marked "#!".
  std::printf("# %s\n%s", kvl::wide_to_utf8(name).c_str(), program.ops.c_str());
  for (const std::u16string& warning : program.warnings)
    std::printf("#! %s\n", kvl::wide_to_utf8(warning).c_str());
}

int print_file(const char* file) {
  const std::filesystem::path path(file);
  const std::u16string text = kvl::read_file(path);
  // An empty result is taken as unreadable, so an empty file also ends the program with exit code
  // 1.
  if (text.empty()) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 1;
  }
  const std::u16string name = kvl::path_text(path.filename());
  // Suffixes are compared without regard to case, so "GUIDE.HTM" is read as HTML; any other name
  // is read as a plain code list.
  if (kvl::ends_with_ci(name, u".md") || kvl::ends_with_ci(name, u".markdown") ||
      kvl::ends_with_ci(name, u".html") || kvl::ends_with_ci(name, u".htm")) {
    const bool html = kvl::ends_with_ci(name, u".html") || kvl::ends_with_ci(name, u".htm");
    for (const kvl::GeckoCode& code :
         kvl::parse_guide(text, html ? kvl::GuideKind::Html : kvl::GuideKind::Markdown))
      print_program(code.name, code.text);
  } else {
    for (const kvl::NamedCode& code : kvl::parse_code_list(text, u"Code"))
      print_program(code.name, code.text);
  }
  return 0;
}

// A guide-like corpus: many named codes of mixed codetypes.
std::u16string generated_codes(int count) {
  // The four bodies are cycled by i % 4, and names repeat with i % 500, so 40 000 codes carry 500
  // distinct names, 80 codes each.
  static const char16_t* const kBodies[] = {
      u"040374B8 60000000\n",
      u"20001000 00000001\n02223258 0017FFFF\nE2000001 00000000\n",
      u"06001000 00000010\n11223344 55667788\n99AABBCC DDEEFF00\n",
      u"42000000 80001000\n14000010 3F800000\nE0000000 80008000\n",
  };
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    text += u"## Code ";
    text += kvl::utf8_to_wide(std::to_string(i % 500));
    text += u"\n```gecko\n";
    text += kBodies[i % 4];
    text += u"```\n";
  }
  return text;
}

// Fence lines are dropped, each "## " heading becomes a paragraph with an escaped ampersand
// followed by an opened code element holding the name, and every other line, empty ones included,
// ends with a line break and a closing code tag.
std::u16string as_html(const std::u16string& markdown) {
  std::u16string html = u"<html><body>\n";
  for (const std::u16string& line : kvl::split(markdown, u'\n')) {
    if (line.rfind(u"```", 0) == 0) continue;
    if (line.rfind(u"## ", 0) == 0)
      html += u"<p>A code &amp; its notes</p><code>" + line.substr(3) + u"<br />\n";
    else
      html += line + u"<br /></code>\n";
  }
  return html + u"</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  // When a file is given, it is printed first and a failure to read it stops the program;
  // otherwise the measures always run.
  if (argc > 1 && print_file(argv[1]) != 0) return 1;

  const std::u16string markdown = generated_codes(40000);
  const std::u16string html = as_html(markdown);
  // The codes are parsed once outside the timing, and their texts are joined so that the
  // translation rate is taken over code text only.
  std::vector<kvl::GeckoCode> codes = kvl::parse_guide_markdown(markdown);
  std::u16string all_code_text;
  for (const kvl::GeckoCode& code : codes) all_code_text += code.text;

  // The sink adds up the result sizes of every timed round and is printed, so each timed call's
  // result is used.
  std::size_t sink = 0;
  const double split_md = seconds_of([&] { sink += kvl::split(markdown, u'\n').size(); }, 5);
  const double translate = seconds_of(
      [&] {
        for (const kvl::GeckoCode& code : codes) sink += kvl::translate_gecko(code.text, code.name).ops.size();
      },
      3);
  const double read_md = seconds_of([&] { sink += kvl::parse_guide_markdown(markdown).size(); }, 3);
  const double read_html = seconds_of([&] { sink += kvl::parse_guide(html, kvl::GuideKind::Html).size(); }, 3);

  std::printf("\ncodes: %zu (sink %zu)\n", codes.size(), sink);
  std::printf("line split (floor):  %8.1f MB/s over %.1f MB\n", megabytes(markdown) / split_md,
              megabytes(markdown));
  std::printf("translation:         %8.1f MB/s over %.1f MB of code text\n",
              megabytes(all_code_text) / translate, megabytes(all_code_text));
  std::printf("Markdown guide read: %8.1f MB/s over %.1f MB (translation included)\n",
              megabytes(markdown) / read_md, megabytes(markdown));
  std::printf("HTML guide read:     %8.1f MB/s over %.1f MB (translation included)\n",
              megabytes(html) / read_html, megabytes(html));
  return 0;
}
