// json_bench FILE: reads the file (UTF-8) with the launcher's JSON reader and
// prints on standard output either "ok" and the value written back as
// compact JSON (members in their order, numbers as their source text), or the
// reader's exact error text. The parse rate goes to standard error, beside
// python3's json.loads on the same file as the anchor; make the file large
// (tens of MB) for a meaningful figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/platform.h"
#include "core/text.h"
#include "fuzz/json_compact.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// python3's own figure for json.loads of the file's text, in MB/s of UTF-8.
void print_python_rate(const std::string& file) {
  const std::string script =
      "import json,sys,time\n"
      "b=open(sys.argv[1],'rb').read(); s=b.decode('utf-8','replace'); best=1e9\n"
      "for _ in range(3):\n"
      "  t=time.perf_counter()\n"
      "  try: json.loads(s)\n"
      "  except Exception: pass\n"
      "  best=min(best,time.perf_counter()-t)\n"
      "print('%.1f' % (len(b)/1e6/best))\n";
  const std::string command =
      "python3 -c " + shell_quote(script) + " " + shell_quote(file) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return;
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  if (pclose(pipe) == 0 && got) {
    std::fprintf(stderr, "python3 json.loads: %s MB/s\n", kvl::wide_to_utf8(kvl::trim(kvl::utf8_to_wide(line))).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_bench FILE\n");
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[1], ec)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::u16string text = kvl::read_file(argv[1]);
  const double mb = double(kvl::wide_to_utf8(text).size()) / 1e6;

  kvl::JsonValue value;
  kvl::JsonReader first(text);
  const bool ok = first.parse_value(value, 0);
  if (ok) {
    std::printf("ok\n%s\n", kvl::json_compact::text(value).c_str());
  } else {
    std::printf("%s\n", kvl::wide_to_utf8(first.error()).c_str());
  }

  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    kvl::JsonValue tree;
    kvl::JsonReader reader(text);
    const auto start = Clock::now();
    reader.parse_value(tree, 0);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::fprintf(stderr, "launcher JSON reader: %.1f MB in %.1f ms, %.1f MB/s (best of 3, UTF-8 decoding not counted)\n",
               mb, best * 1e3, mb / best);
  print_python_rate(argv[1]);
  return ok ? 0 : 1;
}
