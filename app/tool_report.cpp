/*
 * Builds the text shown when required build tools are missing: one indented line for each required
 * tool with no found path, then a dialog message that either offers the download with its size or
 * asks for a manual install.
 */
#include "app/tool_report.h"

namespace kvl {

std::u16string missing_tools_list(const std::vector<ToolCheck>& rows) {
  std::u16string list;
  for (const ToolCheck& row : rows) {
    // Optional tools and tools whose path was found are skipped, so an all-found list stays empty.
    if (!row.required || !row.path.empty()) continue;
    if (!list.empty()) list += u"\n";
    list += u"  " + row.name + u": " + row.hint;
  }
  return list;
}

std::u16string tools_needed_text(const std::u16string& list, bool offer_download, const std::u16string& size_text) {
  if (offer_download) {
    return u"The build needs these tools, which were not found on PATH or beside the launcher:\n\n" + list +
           u"\n\nThe launcher can download them (" + size_text + u") into tools\\ beside itself.";
  }
  return u"The build needs these tools, which were not found on PATH or beside the launcher:\n\n" + list +
         u"\n\nInstall them with the commands above, then press the button again.";
}

}  // namespace kvl
