// The build tools a build cannot do without, and the tools download.
#include "app/app.h"

#include <utility>

#include "app/tool_report.h"
#include "project/tools_package.h"

namespace kvl {

bool App::check_required_tools() {
  std::u16string list = missing_tools_list(tool_checks);
  // Without a tools package the player installs the tools by hand; looking
  // again lets the next press see them without a restart.
  if (!list.empty() && !tools_package_supported()) {
    tool_checks = check_tools();
    list = missing_tools_list(tool_checks);
  }
  if (list.empty()) return true;
  log(u"[launcher] missing build tools:\n" + list + u"\n");
  if (tools_package_supported()) {
    confirm(u"Build tools needed", tools_needed_text(list, true, tools_package_size_text()), u"Download",
            [this] { fetch_tools(true); }, u"", nullptr);
  } else {
    show_message(u"Build tools needed", tools_needed_text(list, false, {}), u"Close");
  }
  return false;
}

void App::fetch_tools(bool then_play) {
  if (busy) return;
  log(u"[launcher] fetching the build tools\n");
  JobOptions options;
  options.then_play = then_play;
  start_job(tools_package_tasks(), std::move(options));
}

}  // namespace kvl
