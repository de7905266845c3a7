// libFuzzer target for the settings.ini reader, fed the way load_settings
// feeds it: the file's bytes decoded as UTF-8. Beyond "no crash, no sanitizer
// report" it checks what the launcher relies on: every number read lies in its
// range, what the writer writes reads back as the same record (so a save
// never changes a setting; a carriage return inside a value is the one thing
// a save turns into a blank, by design), and the heap held stays within a
// bound tied to the size of the file.
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"

using kvl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvl::fuzz::AllocBound bound((std::size_t{1} << 20) + 256 * size);
  const std::u16string text =
      kvl::utf8_to_wide(std::string_view(reinterpret_cast<const char*>(data), size));
  const kvl::Settings read = kvl::parse_settings(text);
  check(read.scale >= 1 && read.scale <= 4);
  check(read.players >= 1 && read.players <= 4);
  check(read.window_width >= 940 && read.window_height >= 700);

  // As save_settings writes the file and load_settings reads it back.
  auto save_and_load = [](const kvl::Settings& s) {
    const std::string saved = kvl::wide_to_utf8(kvl::settings_text(s));
    return kvl::parse_settings(kvl::utf8_to_wide(saved));
  };
  const kvl::Settings saved = save_and_load(read);
  if (text.find(u'\r') == std::u16string::npos) check(saved == read);
  check(save_and_load(saved) == saved);
  return 0;
}
