// The three files in the extracted disc folder through which the game's
// runtime applies the mods when it starts: mods.manifest (disc files a mod
// replaces), mods.gecko (the op lines of every code switched on) and
// mods.code (32-bit words built into the game). Each is rewritten only when
// its text changes and removed when it has nothing to say.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codes/code_lists.h"
#include "codes/translate.h"
#include "mods/mod_folders.h"
#include "project/disc_manifest.h"

namespace kvl {

struct ModOverlay {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t available = 0;  // never above size
  std::u16string path;          // relative to the disc folder, "/" separators
};

// A disc file that two chosen mods replace: the game gets the winner's.
struct OverlayConflict {
  std::u16string path;  // as the winner's tree names it
  std::u16string winner, other;
};

struct ResolvedOverlays {
  std::vector<ModOverlay> overlays;  // ascending offset
  std::vector<std::u16string> messages;
  std::vector<OverlayConflict> conflicts;
};

struct ModsManifestResult {
  bool written = false;
  std::vector<OverlayConflict> conflicts;
  std::u16string error;  // "cannot write <file>: <reason>"; empty when the file says what was asked
  std::size_t count = 0;
  std::vector<std::u16string> messages;
};

struct ModCodesResult {
  bool written = false;
  std::u16string error;  // the first file not written, as in ModsManifestResult
  std::size_t code_count = 0;
  std::size_t op_count = 0;
  std::size_t baked_count = 0;
  std::vector<std::u16string> warnings;
};

// The longest line the formatter writes whole; a manifest line longer than
// this would be cut, so its overlay is refused instead.
inline constexpr std::size_t kLongestFormattedLine = 4095;

std::u16string read_disc_id(const std::filesystem::path& disc_manifest);
std::vector<DiscExtent> read_disc_extents(const std::filesystem::path& disc_manifest);

// Later mods win conflicts; paths are matched ignoring the case of A-Z.
ResolvedOverlays resolve_overlays(const std::vector<DiscExtent>& extents, const std::vector<ModInfo>& mods,
                                  const std::filesystem::path& disc_folder);
std::string format_mods_manifest(const std::vector<ModOverlay>& overlays);

// Empty text removes the file; other text is written (atomically) only when
// it differs from the file's. Sets *written when it did either; never clears it.
// False, with *error ("cannot write <file>: <the system's reason>"), when the
// file does not say what was asked afterwards.
bool write_if_changed(const std::filesystem::path& file, const std::string& text, bool& written,
                      std::u16string* error = nullptr);

ModsManifestResult write_mods_manifest(const std::filesystem::path& disc_folder,
                                       const std::filesystem::path& disc_manifest,
                                       const std::vector<ModInfo>& mods);

// What the Codes page's codes translated to when the code files were last
// written: every refresh writes them, and with the same codes (names and
// texts) none is translated again.
struct CodesTranslation {
  std::vector<GeckoCode> codes;  // what was translated
  std::string text;              // "# " + name + "\n" + operations, for each code that gave any
  std::vector<BakedWrite> baked;
  std::vector<std::u16string> warnings;
  std::size_t count = 0;  // codes that gave operations or baked writes
};

// `memo`, when given, holds the last translation of the codes and is
// brought up to date.
ModCodesResult write_mods_codes(const std::filesystem::path& disc_folder, const std::vector<ModInfo>& mods,
                                const std::vector<GeckoCode>& codes, CodesTranslation* memo = nullptr);

}  // namespace kvl
