// The file-type filters of the system dialog, per dialog kind: a label and
// its endings, in the order the dialog lists them, then "All files".
#pragma once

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

}  // namespace kvl
