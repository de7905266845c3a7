// libFuzzer target for the release lookup's reading of GitHub's answer (as
// downloaded, decoded as UTF-8): the tag, the asset chosen for a platform and
// its checksum. Beyond "no crash, no hang, no sanitizer report" it checks what
// the update install relies on: the tag and the asset's file name name
// nothing outside their folder, the asset ends in the platform's suffix, a published digest is 64 lower-case hex digits, and
// the heap held stays within a bound tied to the size of the answer.
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "settings/release_lookup.h"

using kvl::fuzz::check;

namespace {

bool safe_name(const std::u16string& name) {
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    c == u'.' || c == u'_' || c == u'+' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

bool ends_with_ci(const std::u16string& text, std::u16string_view suffix) {
  return text.size() >= suffix.size() &&
         kvl::to_lower(text.substr(text.size() - suffix.size())) == suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvl::fuzz::AllocBound bound((std::size_t{1} << 20) + 512 * size);
  const std::u16string answer =
      kvl::utf8_to_wide(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char16_t* platform : {u"linux", u"windows"}) {
    const kvl::ReleaseInfo info = kvl::parse_release(answer, platform);
    check(safe_name(info.tag));
    if (info.tag.empty()) check(info.download_url.empty());
    if (!info.download_url.empty()) {
      check(ends_with_ci(info.asset_name, platform == std::u16string_view(u"linux") ? u".tar.xz" : u".zip"));
      check(info.download_url.ends_with(info.asset_name));
      const std::u16string file = kvl::release_safe_name(info.asset_name);
      check(safe_name(file));
    }
    const kvl::ReleaseChecksum sum = kvl::parse_release_checksum(answer, info);
    if (info.download_url.empty()) check(sum.empty());
    check(sum.sha256.empty() || sum.sha256.size() == 64);
    for (char16_t c : sum.sha256) check((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
    if (!sum.url.empty()) check(ends_with_ci(sum.url, kvl::to_lower(info.asset_name + u".sha256")));
  }
  return 0;
}
