// libFuzzer target for the reader of the game's CMakeLists.txt keys (DOL_SHA1,
// DISC_ID, TITLE), fed a whole file written into a scratch game folder, as the
// project status reads it. Beyond "no crash, no hang, no sanitizer report" it
// checks what the callers rely on: the digest is 40 lower-case hexadecimal
// digits, the disc ID 4 to 8 letters or digits, the title holds no quote and
// is either the built-in one or text of the file, and the heap held stays
// within a bound tied to the size of the file.
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "fuzz/scratch_dir.h"
#include "project/project.h"

namespace {

using kvl::fuzz::check;

bool is_alnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kvl::Project project(kvl::fuzz::scratch_dir(), u"kazvel");
  kvl::fuzz::put_file(project.cmake_lists_path(), bytes);
  const std::u16string text = kvl::utf8_to_wide(bytes);

  kvl::fuzz::AllocBound bound((std::size_t{1} << 20) + 64 * size);
  const std::u16string sha = project.expected_dol_sha1();
  check(sha.size() == 40);
  for (char16_t c : sha) check((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));

  const std::u16string id = project.disc_id();
  check(id.size() >= 4 && id.size() <= 8);
  for (char16_t c : id) check(is_alnum(c));

  const std::u16string title = project.title();
  check(title.find(u'"') == std::u16string::npos);
  check(title == u"Kazvel: Skarnfall" || text.find(u'"' + title + u'"') != std::u16string::npos);
  return 0;
}
