// The steps of a disc setup job: an image that is neither ISO nor CISO is
// first converted to an ISO by nodtool, then the disc is extracted and
// checked into the game's disc folder. The values are copied in on the UI
// thread; the steps run on the job's worker thread and read nothing else.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/job.h"

namespace kvl {

struct SetupValues {
  std::filesystem::path image;         // as chosen or dropped
  bool convert = false;                // needs_conversion(image)
  std::filesystem::path project_root;  // nodtool's working folder
  std::filesystem::path disc_dir;      // the extraction's destination
  std::u16string disc_id;              // expected
  std::u16string dol_sha1;             // expected, lower-case hex
};

// Why an extraction refused the image when it is not the disc the game
// expects: retrying it cannot help, and the player needs to know whose disc
// it is. Filled by the extraction step on the job's thread; read on the UI
// thread once the job has ended.
struct DiscMismatch {
  std::u16string disc_id;   // the image's disc ID, when it is not the expected one
  std::u16string dol_sha1;  // the image's main.dol digest, when only that differs
  bool not_a_disc = false;  // the image does not begin with a disc ID
  bool found() const { return not_a_disc || !disc_id.empty() || !dol_sha1.empty(); }
};

// "Converting the image to ISO…" (only with convert), then "Extracting the
// disc…", which fills `mismatch` (when given) as it refuses an image.
// An image that does not begin with a disc ID is refused before anything is
// extracted, with the Activity line not_a_disc_text gives.
std::vector<Task> setup_tasks(const SetupValues& values, std::shared_ptr<DiscMismatch> mismatch = nullptr);

// "<file name> is not a GameCube disc image: it does not begin with a disc ID".
std::u16string not_a_disc_text(const std::filesystem::path& image);

// The question before a setup replaces the extracted disc: the image it will
// extract is named, so that a wrong pick can still be noticed.
std::u16string replace_disc_text(const std::filesystem::path& image);

// A new, empty folder of this user only beside the disc folder, for the
// converted image: the image is as big as the disc (1.4 GB), which belongs
// neither in a RAM-backed /tmp nor under one fixed name that two setups
// share. Empty, with *error saying why, when it cannot be made.
std::filesystem::path make_conversion_dir(const std::filesystem::path& disc_dir, std::u16string* error);

// The name every conversion folder of a disc folder starts with.
std::u16string conversion_dir_prefix(const std::filesystem::path& disc_dir);

}  // namespace kvl
