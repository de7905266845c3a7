#include "project/curl_args.h"

#include "core/platform.h"

namespace kvl {
namespace {

bool local_http_allowed() { return get_env(u"KVL_ALLOW_LOCAL_HTTP") == u"1"; }

bool starts_with(std::u16string_view text, std::u16string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::u16string> curl_guard_args(std::uint64_t max_bytes) {
  const std::u16string protocols = local_http_allowed() ? u"=https,http" : u"=https";
  std::u16string size;
  // The digit loop never runs for zero.
  if (max_bytes == 0) size = u"0";
  // Digits go in lowest first at the front: 1500 gives "0", "00", "500", "1500".
  for (std::uint64_t v = max_bytes; v > 0; v /= 10) size.insert(size.begin(), char16_t(u'0' + v % 10));
  return {u"--proto", protocols, u"--proto-redir", protocols, u"--max-filesize", size};
}

bool is_download_url(std::u16string_view url) {
  for (char16_t c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  std::u16string_view rest;
  if (starts_with(url, u"https://")) {
    rest = url.substr(8);
  } else if (local_http_allowed() &&
             (starts_with(url, u"http://127.0.0.1:") || starts_with(url, u"http://127.0.0.1/"))) {
    return true;
  } else {
    return false;
  }
  // A host must follow; "https:///etc/passwd" names none.
  return !rest.empty() && rest.front() != u'/';
}

}  // namespace kvl
