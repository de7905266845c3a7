// patch.manifest beside the extracted disc: which patch the disc is played
// with and which disc ranges read as zeros for it. The launcher writes it when
// a patch is applied and removes it when none is; the game's runtime reads it.
#pragma once

#include "mods/patch_check.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvl {

// Every line feed ends a line (empty lines kept), carriage returns are
// dropped, and text after the last line feed is a line when not empty.
std::vector<std::u16string> split_lines(const std::u16string& text);

// The path of the first "patch delta " line, as written; empty when none.
std::filesystem::path read_patch_delta(const std::filesystem::path& disc_dir);

// The recorded fit (ok, zero ranges, no counts) when the manifest names this
// very patch file (compared without regard to case or separator style).
std::optional<PatchFit> read_patch_manifest(const std::filesystem::path& disc_dir,
                                            const std::filesystem::path& patch);

// Records the patch and its zero ranges; an empty patch path removes the
// file. True when the file was written or removed, false when it already
// said the same (nothing written) or the write or removal failed. A path the
// readers would not read back as written (a line break or NUL in it, blanks
// at either end, a line longer than the runtime reads whole) is refused:
// false, nothing written. *error (cleared first) says why when the file does
// not say what was asked afterwards; it stays empty when nothing needed doing.
bool write_patch_manifest(const std::filesystem::path& disc_dir, const std::filesystem::path& patch,
                          const std::vector<ZeroRange>& zero_ranges, std::u16string* error = nullptr);

}  // namespace kvl
