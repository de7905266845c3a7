// The file-type filters of the system dialog, per dialog kind: a label and
// its endings, in the order the dialog lists them, then "All files".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl {

struct DialogFilter {
  std::u16string_view label;
  std::vector<std::u16string_view> endings;  // without "*."; empty: every file
};

// Dialog kind 0 (a folder) has none.
inline std::vector<DialogFilter> dialog_filters(int dialog_kind) {
  if (dialog_kind == 1) {
    return {{u"Disc images", {u"iso", u"ciso", u"rvz", u"wia", u"gcz", u"wbfs", u"tgc", u"nfs"}},
            {u"All files", {}}};
  }
  if (dialog_kind == 2) return {{u"Disc patches", {u"xdelta", u"vcdiff", u"xdelta3"}}, {u"All files", {}}};
  return {};
}

// A glob for one ending that holds whatever case the file name is written in
// ("*.[iI][sS][oO]" matches "Game.Iso"): endings are compared without regard
// to case everywhere else, and the dialog's globs compare with it.
inline std::u16string case_blind_glob(std::u16string_view ending) {
  std::u16string glob = u"*.";
  for (const char16_t c : ending) {
    const bool lower = c >= u'a' && c <= u'z', upper = c >= u'A' && c <= u'Z';
    if (!lower && !upper) {
      glob.push_back(c);
      continue;
    }
    const char16_t other = static_cast<char16_t>(lower ? c - u'a' + u'A' : c - u'A' + u'a');
    glob += u'[';
    glob.push_back(lower ? c : other);
    glob.push_back(lower ? other : c);
    glob += u']';
  }
  return glob;
}

}  // namespace kvl
