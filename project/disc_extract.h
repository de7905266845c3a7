// Turns the player's GameCube disc image into the project's extracted disc:
// "sys" and "files" beside disc.manifest. The disc ID and the main.dol digest
// are checked before anything is written; the tree is written into a ".new"
// sibling and swapped in, the previous disc waiting in ".old" meanwhile, so a
// failure or a crash at any moment leaves either the previous disc or the new
// one whole. Runs as a step of a background job, on its worker thread.
#pragma once

#include "project/disc_manifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kvl {

struct ExtractRequest {
  std::filesystem::path image;   // ISO or CISO
  std::filesystem::path dest;    // the game's rom/disc folder
  std::u16string disc_id;        // expected prefix of the disc's ID, case-sensitive; empty: no check
  std::u16string dol_sha1;       // expected main.dol SHA-1 in either case; empty: no check
};

struct ExtractResult {
  bool ok = false;
  std::u16string error;          // empty on success
  int files = 0;                 // files written, system files included
  std::uint64_t bytes = 0;       // bytes written; 0 after a failure
  std::u16string dol_sha1;       // lower case, set once main.dol has been read
  std::u16string warning;        // on success: what was left behind, for the log
};

// One file to write, and one "extent" line of the manifest.
using ExtractExtent = DiscExtent;

// percent (4, 8..90, 92, 100) and a line such as "Writing files/a.bin…".
using ExtractProgress = std::function<void(int percent, const std::u16string& text)>;

// Never throws. cancel is the running job's cancelled flag (may be null); it
// is read before each file and between the pieces of a large one.
ExtractResult extract_disc(const ExtractRequest& request, const ExtractProgress& progress,
                           const std::atomic<bool>* cancel);

// What an extraction cut short by a kill left beside the disc folder `dest`,
// in two parts. The quick one puts the previous disc that was moved aside
// back when `dest` is missing and, once a disc is in place, moves the ".new"
// and ".old" folders beside it into one folder, "<dest>.deleting", where
// nothing takes them for a disc again; the slow one removes that folder.
// Nothing is touched while another extraction holds the folder, nor where the
// system cannot lock it (one might be writing there). Lines say what was done
// or could not be, for the log. Never throw.
struct ExtractionLeftovers {
  std::vector<std::u16string> lines;
  bool to_remove = false;  // "<dest>.deleting" is there for the slow part
};
ExtractionLeftovers set_aside_extraction_leftovers(const std::filesystem::path& dest);

// The slow part, for a thread that may take its time and holds the game
// folder's lock meanwhile. `stop` (may be null) is looked at before each file
// is removed: once it is set the rest stays for the next time.
std::vector<std::u16string> remove_extraction_leftovers(const std::filesystem::path& dest,
                                                        const std::atomic<bool>* stop = nullptr);

// Both parts, one after the other.
std::vector<std::u16string> tidy_extraction_leftovers(const std::filesystem::path& dest,
                                                      const std::atomic<bool>* stop = nullptr);

// The common failure exit: removes the new folder, stores the message.
ExtractResult extract_disc_failed(const std::filesystem::path& new_dir, ExtractResult result,
                                  std::u16string message);

}  // namespace kvl
