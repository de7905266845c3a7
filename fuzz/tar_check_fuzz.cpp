// libFuzzer target for the check of a downloaded tar: the input, after one
// byte of choices, is the archive, written to a scratch file and checked as
// the mods download checks it. A choice bit first gives every 512-byte block
// that is not all zeros a correct header checksum, so that the sizes and the
// walk are what the fuzzer reaches rather than the checksum. Beyond "no
// crash, no sanitizer report" it checks that the walk asks for a cancel at
// most once per 512 bytes of the file (so it ends in time bounded by the
// file's size), that a refusal says one of the check's own reasons, that the
// same file gives the same answer, and that a cancel at any turn stops the
// walk at that turn.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "fuzz/scratch_dir.h"
#include "mods/tar_check.h"

using kvl::fuzz::check;

namespace {

void seal_checksums(std::string& tar) {
  for (std::size_t at = 0; at + 512 <= tar.size(); at += 512) {
    if (tar.find_first_not_of('\0', at) >= at + 512) continue;
    tar.replace(at + 148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (std::size_t i = at; i < at + 512; ++i) sum += static_cast<unsigned char>(tar[i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    tar.replace(at + 148, 7, std::string(field, 7));
  }
}

struct Checked {
  bool whole = false;
  std::u16string why;
  std::size_t turns = 0;
};

Checked run(const std::filesystem::path& file, std::size_t cancel_at) {
  Checked c;
  c.whole = kvl::tar_is_whole(file, &c.why, [&c, cancel_at] { return ++c.turns == cancel_at; });
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choices = data[0];
  std::string tar(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (choices & 1) seal_checksums(tar);
  const std::filesystem::path file = kvl::fuzz::scratch_dir() / "archive.tar";
  kvl::fuzz::put_file(file, tar);

  kvl::fuzz::AllocBound bound(std::size_t{1} << 20);
  const Checked first = run(file, 0);
  check(first.turns >= 1 && first.turns <= tar.size() / 512 + 1);
  if (first.whole) {
    check(first.why.empty());
  } else {
    check(first.why == u"the archive is damaged: a member's header is not readable" ||
          first.why == u"the archive is damaged: a member's size is out of range" ||
          first.why == u"the download ended early: the archive is cut short");
  }
  const Checked again = run(file, 0);
  check(again.whole == first.whole && again.why == first.why && again.turns == first.turns);

  // A cancel at a turn the walk reaches (the first, the last or one the
  // choices pick) ends it there.
  const std::size_t at = 1 + (choices >> 1) % first.turns;
  for (std::size_t cancel_at : {std::size_t(1), first.turns, at}) {
    const Checked cancelled = run(file, cancel_at);
    check(!cancelled.whole && cancelled.why == u"cancelled" && cancelled.turns == cancel_at);
  }
  return 0;
}
