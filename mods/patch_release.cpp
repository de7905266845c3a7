/*
 * Looks up the newest GitHub release of a catalog entry's repository and the download address of
 * the asset it names. fetch_patch_release first checks that curl exists and that owner and repo
 * pass is_release_name, then builds the API address and runs one capped curl call. It reads
 * tag_name, html_url and each browser_download_url from the answer with find_json_string, a plain
 * text scan rather than a JSON parse. Every failure returns a PatchRelease whose error says why,
 * keeping any fields already read.
 */
#include "mods/patch_release.h"

#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/capped_download.h"
#include "project/curl_args.h"
#include "project/tool_path.h"

namespace kvl {

bool is_release_name(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'.' || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

std::filesystem::path patches_dir(const std::filesystem::path& root) { return root / "patches"; }

std::u16string find_json_string(std::u16string_view text, std::u16string_view key, std::size_t start,
                                std::size_t* end) {
  if (start > text.size()) return {};
  std::u16string quoted;
  quoted.reserve(key.size() + 2);
  quoted += u'"';
  quoted += key;
  quoted += u'"';
  // The key is matched with its quotes, so "tag_name" does not match inside a longer key such as
  // "xtag_name".
  std::size_t at = text.find(quoted, start);
  if (at == std::u16string_view::npos) return {};
  at = text.find(u':', at + quoted.size());
  if (at == std::u16string_view::npos) return {};
  ++at;
  while (at < text.size() && (text[at] == u'\t' || text[at] == u'\n' || text[at] == u'\r' || text[at] == u' ')) {
    ++at;
  }
  if (at >= text.size() || text[at] != u'"') return {};
  std::u16string value;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      // A backslash as the text's last character leaves the string unterminated, so the result is
      // empty.
      if (++i >= text.size()) return {};
      value += text[i];
    } else if (c == u'"') {
      if (end) *end = i + 1;
      return value;
    } else {
      value += c;
    }
  }
  // With no closing quote the result is empty and *end is left untouched, which is how the asset
  // loop below knows to stop.
  return {};
}

PatchRelease fetch_patch_release(const ReleaseQuery& query) {
  return fetch_patch_release(query, utf8_to_wide(build::github_api_base));
}

PatchRelease fetch_patch_release(const ReleaseQuery& query, std::u16string_view api_base) {
  PatchRelease release;
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) {
    release.error = u"curl was not found, and the launcher uses it to reach GitHub";
    return release;
  }
  // Checked before the address is built: a "/" or ".." in either name would change the request
  // path.
  if (!is_release_name(query.owner) || !is_release_name(query.repo)) {
    release.error = u"the catalog names a repository that is not a plain GitHub name";
    return release;
  }
  const std::u16string address =
      std::u16string(api_base) + u"/repos/" + query.owner + u"/" + query.repo + u"/releases/latest";
  if (!is_download_url(address)) {
    release.error = u"the release address is not an https address";
    return release;
  }
  std::vector<std::u16string> args = {u"-fsSL", u"--max-time", u"15", u"--connect-timeout", u"6", u"-H",
                                      u"Accept: application/vnd.github+json", u"-A", u"KazvelLauncher"};
  for (std::u16string& guard : curl_guard_args(kReleaseAnswerLimit)) args.push_back(std::move(guard));
  args.push_back(address);

  std::string output;
  int exit_code = 1;
  // curl's own --max-time ends it; the outer limit only guards a curl that hangs anyway.
  if (!capped_curl_answer(curl, std::move(args), kReleaseAnswerLimit, 30000, &output, &exit_code)) {
    // kDownloadTooBig from the capped call is told apart from every other failure, which reads as
    // no network.
    release.error = exit_code == kDownloadTooBig ? answer_too_big_text(u"GitHub's", kReleaseAnswerLimit)
                                                 : u"GitHub did not answer; there may be no network connection";
    return release;
  }
  const std::u16string text = utf8_to_wide(output);
  release.tag = find_json_string(text, u"tag_name", 0);
  if (release.tag.empty()) {
    release.error = u"the release could not be read from GitHub's answer";
    return release;
  }
  // Strips one leading v: "v1.2" becomes "1.2", and "vv1" becomes "v1".
  if (release.tag.front() == u'v' || release.tag.front() == u'V') release.tag.erase(0, 1);
  release.page_url = find_json_string(text, u"html_url", 0);

  std::size_t position = 0;
  for (;;) {
    std::size_t next = position;
    const std::size_t before = position;
    std::u16string url = find_json_string(text, u"browser_download_url", position, &next);
    // find_json_string sets next only on success, so an unchanged next means no further value. A
    // success always moves next past start, so the loop cannot repeat a match.
    if (next == before) break;  // no further value
    position = next;
    const std::size_t slash = url.rfind(u'/');
    const std::u16string file = slash == std::u16string::npos ? url : url.substr(slash + 1);
    // The asset must equal the address's last path segment exactly, case included.
    if (file == query.asset) {
      if (!is_download_url(url)) {
        release.error = u"the newest release's address for " + query.asset + u" is not an https address";
        return release;
      }
      release.download_url = std::move(url);
      release.asset = query.asset;
      return release;
    }
  }
  release.error = u"the newest release does not carry " + query.asset;
  return release;
}

}  // namespace kvl
