// A folder or a disc image dropped on the window: a folder goes the way a
// chosen one goes (set up when it lacks the game folders, then opened as the
// project, once the player agreed to have a folder of other things set up);
// an image starts a setup.
#include "app/app.h"

#include <system_error>

#include "core/platform.h"
#include "core/text.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

const char16_t* const kImageEndings[] = {u".iso", u".ciso", u".rvz", u".wia",
                                         u".gcz", u".wbfs", u".tgc", u".nfs"};

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

void App::on_drop(const fs::path& dropped) {
  if (dropped.empty()) return;
  if (is_folder(dropped)) {
    // The Games screen asks before setting up a folder of other things and
    // refuses again if a job started while it asked.
    if (refuse_folder_while_busy(dropped)) return;
    open_folder(dropped);
    return;
  }
  const std::u16string text = path_text(dropped);
  for (const char16_t* ending : kImageEndings) {
    if (ends_with_ci(text, ending)) {
      start_setup(dropped);
      return;
    }
  }
}

bool App::refuse_folder_while_busy(const fs::path& folder) {
  // The running job was built for the open project; switching it under the
  // job would let the job's end stamp, build or play another project.
  if (!busy) return false;
  status_line = u"A job is running; drop the folder again once it has finished.";
  log(format(u"[launcher] not opening %ls while a job runs\n", path_text(folder)));
  return true;
}

}  // namespace kvl
