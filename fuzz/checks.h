// What the targets of this folder check beyond "no crash": a failed check
// aborts, which libFuzzer reports as a crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvl::fuzz {

// The line of the failed check is printed, since the stack trace of an inline
// function often lacks it.
inline void check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "==check failed at %s:%d\n", file, line);
  std::abort();
}

// A path a reader hands on as relative to its folder stays below it: not
// absolute, no empty, "." or ".." part, and nothing a file system reads as a
// drive or another separator, nor a control character that could end a line.
inline void check_inside_folder(const std::u16string& path) {
  check(!path.empty() && path.front() != u'/' && path.back() != u'/');
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find(u'/', start);
    const std::u16string part = path.substr(start, slash - start);
    check(!part.empty() && part != u"." && part != u"..");
    if (slash == std::u16string::npos) break;
    start = slash + 1;
  }
  for (char16_t c : path) check(c != u'\\' && c != u':' && c >= 0x20 && c != 0x7F);
}

}  // namespace kvl::fuzz
