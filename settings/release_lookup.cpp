/*
 * Asks GitHub's releases API for the launcher's newest release through curl, with the answer
 * capped in size, and reads it. json_string_after is a plain substring scanner with no notion of
 * nesting, and parse_release uses it for the tag, the page link and every download address. It
 * then scores those addresses to pick the one asset for this platform. parse_release_checksum
 * takes that asset's digest from a real JSON parse, or else the address of a matching ".sha256"
 * asset. fetch_latest_release strings these together and compares the tag with the launcher's own
 * version.
 */
#include "settings/release_lookup.h"

#include <string>
#include <vector>

#include "core/json.h"
#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/capped_download.h"
#include "project/curl_args.h"
#include "project/tool_path.h"
#include "settings/version_rule.h"

namespace kvl {
namespace {

// GitHub's answer for one release is a few tens of KiB; anything far larger
// is not an answer worth reading.
constexpr std::uint64_t kMaxAnswerBytes = 4u << 20;

// The characters release_safe_name keeps: ASCII digits and letters, '.', '_', '+' and '-';
// everything else, non-ASCII included, is dropped.
bool is_safe_char(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'.' ||
         c == u'_' || c == u'+' || c == u'-';
}

std::u16string name_of_url(std::u16string_view url) {
  const std::size_t slash = url.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? url : url.substr(slash + 1));
}

// Case-sensitive, so parse_release lower-cases both the name and the words it looks for.
bool contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string_view::npos; }

// The asset's "digest" ("sha256:" and 64 hex digits) in GitHub's answer,
// lower-cased; empty when the answer has none for that address.
std::u16string published_digest(std::u16string_view answer, std::u16string_view url) {
  // A full JSON parse here, unlike the scanner, so the digest is taken from the same asset object
  // whose address matched. A parse failure or a root that is not an object gives empty.
  JsonValue root;
  JsonReader reader(answer);
  if (!reader.parse_value(root, 0) || root.kind != JsonKind::object) return {};
  for (const JsonMember& m : root.members) {
    if (m.key != u"assets" || m.value.kind != JsonKind::array) continue;
    for (const JsonValue& asset : m.value.items) {
      if (json_string_member(asset, u"browser_download_url", u"") != url) continue;
      std::u16string digest = to_lower(json_string_member(asset, u"digest", u""));
      constexpr std::u16string_view prefix = u"sha256:";
      // The digest must be "sha256:" plus exactly 64 characters, 71 in all. Any other form ends
      // the search at the first matching asset rather than looking at later ones.
      if (digest.size() != prefix.size() + 64 || digest.compare(0, prefix.size(), prefix) != 0) return {};
      digest.erase(0, prefix.size());
      for (char16_t c : digest) {
        if (!is_hex_digit(c)) return {};
      }
      return digest;
    }
  }
  return {};
}

}  // namespace

// Finds the quoted key at or after start, then the first ':' after it, skips JSON whitespace and
// needs an opening quote there. For example, `"tag_name": "v1.2"` gives "v1.2", with *end just
// past the closing quote. A start beyond the text is treated as a miss.
std::u16string json_string_after(std::u16string_view text, const char16_t* key, std::size_t start,
                                 std::size_t* end) {
  const std::u16string quoted = u"\"" + std::u16string(key) + u"\"";
  const std::size_t at = start <= text.size() ? text.find(quoted, start) : std::u16string_view::npos;
  if (at == std::u16string_view::npos) return {};
  std::size_t i = text.find(u':', at + quoted.size());
  if (i == std::u16string_view::npos) return {};
  ++i;
  while (i < text.size() && (text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' || text[i] == u' ')) ++i;
  if (i >= text.size() || text[i] != u'"') return {};
  std::u16string value;
  for (++i; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"') {
      if (end) *end = i + 1;
      return value;
    }
    // A backslash keeps the character after it as it stands: `\"` adds `"` and `\n` adds `n`.
    if (c == u'\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  // No closing quote: a miss, and *end is left untouched, so callers that start it at 0 stop
  // there.
  return {};
}

std::u16string release_safe_name(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    if (is_safe_char(c)) out += c;
  }
  // After filtering, "." and ".." would still name the staging folder itself or its parent.
  if (out == u"." || out == u"..") out.clear();
  return out;
}

std::u16string release_platform_word() {
#ifdef _WIN32
  return u"windows";
#else
  return u"linux";
#endif
}

// Every field stays empty when the tag is missing or filters down to nothing; fetch_latest_release
// reports an empty tag as an unreadable answer.
ReleaseInfo parse_release(std::u16string_view answer, std::u16string_view platform) {
  ReleaseInfo info;
  std::u16string tag = json_string_after(answer, u"tag_name", 0);
  if (tag.empty()) return info;
  if (tag[0] == u'v' || tag[0] == u'V') tag.erase(0, 1);
  // The tag names a staging folder and may be stored in settings.ini as the
  // skipped version: no line break, separator or other odd character.
  info.tag = release_safe_name(tag);
  if (info.tag.empty()) return info;
  info.page_url = json_string_after(answer, u"html_url", 0);

  // Scoring: 4 for the running executable's stem, 2 for the tag, 1 for an x64 marker. On Linux,
  // "KazvelLauncher-1.4.0-linux-x86_64.tar.xz" with the stem "kazvellauncher" and the tag "1.4.0"
  // scores 7. Since best starts at -1, any asset that passes the filters, even with score 0, is
  // chosen. On a tie the earlier asset stays, because the test is strictly greater.
  const std::u16string tag_lower = to_lower(info.tag);
  std::u16string stem;
  // Empty when module_path is unknown, and then no asset gets the stem's 4.
  if (const std::filesystem::path exe = module_path(); !exe.empty()) stem = to_lower(path_text(exe.stem()));
  const std::u16string suffix = platform == u"linux" ? u".tar.xz" : u".zip";

  std::vector<std::u16string> urls;
  std::size_t pos = 0;
  // Collects every "browser_download_url" in text order, wherever it appears. end stays 0 on a
  // miss, which ends the loop.
  for (;;) {
    std::size_t end = 0;
    std::u16string url = json_string_after(answer, u"browser_download_url", pos, &end);
    if (end == 0) break;
    urls.push_back(std::move(url));
    pos = end;
  }

  int best = -1;
  for (const std::u16string& url : urls) {
    const std::u16string name = name_of_url(url);
    const std::u16string lower = to_lower(name);
    if (!ends_with_ci(lower, suffix)) continue;
    if (contains(lower, u"lean") || contains(lower, u"tools")) continue;
    // An empty platform word lets assets of any platform through.
    if (!platform.empty() && !contains(lower, platform)) continue;
    int score = 0;
    if (!stem.empty() && contains(lower, stem)) score += 4;
    if (contains(lower, tag_lower)) score += 2;
    if (contains(lower, u"x64") || contains(lower, u"x86_64")) score += 1;
    if (score > best) {
      best = score;
      info.download_url = url;
      info.asset_name = name;
    }
  }
  return info;
}

// Nothing is looked up without a chosen download. Both sources are filled when the answer has
// them, and download_step uses the digest first. The sidecar name is matched without case:
// "App-1.0.zip" looks for "app-1.0.zip.sha256", and the first such asset wins.
ReleaseChecksum parse_release_checksum(std::u16string_view answer, const ReleaseInfo& release) {
  ReleaseChecksum sum;
  if (release.download_url.empty()) return sum;
  sum.sha256 = published_digest(answer, release.download_url);
  const std::u16string sums = to_lower(release.asset_name + u".sha256");
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = 0;
    std::u16string url = json_string_after(answer, u"browser_download_url", pos, &end);
    if (end == 0) break;
    if (to_lower(name_of_url(url)) == sums) {
      sum.url = std::move(url);
      break;
    }
    pos = end;
  }
  return sum;
}

ReleaseSource default_release_source() {
  return {utf8_to_wide(build::github_api_base), utf8_to_wide(build::launcher_repo), own_version(),
          release_platform_word()};
}

ReleaseCheck fetch_latest_release() { return fetch_latest_release(default_release_source()); }

// "0.0.0" is refused before curl is looked for, so such a build never reaches the network.
ReleaseCheck fetch_latest_release(const ReleaseSource& source) {
  ReleaseCheck check;
  if (source.version == u"0.0.0") {
    check.error = u"this build has no released version";
    return check;
  }
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) {
    check.error = u"curl was not found, and the launcher uses it to reach GitHub";
    return check;
  }
  const std::u16string address = source.api_base + u"/repos/" + source.repository + u"/releases/latest";
  // -f fails on an HTTP error status, -sS keeps quiet except for errors, and -L follows redirects.
  // The request allows 12 s in all and 6 s to connect, and the guard arguments add the byte cap.
  std::vector<std::u16string> args = {u"-fsSL", u"--max-time", u"12", u"--connect-timeout", u"6", u"-H",
                                      u"Accept: application/vnd.github+json", u"-A",
                                      u"KazvelLauncher/" + source.version};
  for (std::u16string& a : curl_guard_args(kMaxAnswerBytes)) args.push_back(std::move(a));
  args.push_back(u"--url");
  args.push_back(address);
  std::string output;
  int code = 1;
  // The answer is held to its cap as it arrives, and curl's own error lines
  // stay off the terminal: this check runs silently at start-up.
  if (!is_download_url(address) ||
      !capped_curl_answer(curl, std::move(args), kMaxAnswerBytes, 30000, &output, &code)) {
    // kDownloadTooBig gets its own message; every other failure, including an address that fails
    // is_download_url, reads as no answer.
    check.error = code == kDownloadTooBig ? answer_too_big_text(u"GitHub's", kMaxAnswerBytes)
                                          : u"GitHub did not answer; there may be no network connection";
    return check;
  }
  // The checksum is read before the tag is checked; with an empty tag there is no download address
  // either, so the checksum stays empty.
  const std::u16string text = utf8_to_wide(output);
  check.release = parse_release(text, source.platform);
  check.checksum = parse_release_checksum(text, check.release);
  if (check.release.tag.empty()) {
    check.error = u"the release could not be read from GitHub's answer";
    return check;
  }
  // A tag equal to or older than the running version counts as up to date (1).
  check.status = is_newer(check.release.tag, source.version) ? 2 : 1;
  return check;
}

}  // namespace kvl
