// A patch saved directly in the patches folder, as downloads were before the
// patches were kept per disc, moves into its disc's own folder once it is
// known to be that disc's (the patch applied for it): a region twin's entry
// claims the same name, so under the old name it is listed for the disc only
// while it is applied, and switched off it would drop out of the list.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

struct FlatPatchMove {
  bool moved = false;
  std::filesystem::path to;  // the patch's new path once moved
  std::u16string error;      // why it stays where it is, when something failed
};

// Moves `file` when it lies directly in `patches_folder` into the folder of
// disc `disc_id` there, keeping its name. The disc's patch.manifest in
// `disc_dir`, when it names the file, is rewritten first to name the new
// place with the ranges it recorded. A kill at any moment loses no file and
// leaves patch.manifest naming a file that is there: the new name is linked
// before the old one goes, or, where the file system has no links, the file
// is renamed in one step. Nothing moves when the disc's folder holds another
// file of that name (it is that disc's already), nor for a link or anything
// that is not a regular file.
FlatPatchMove move_flat_patch(const std::filesystem::path& file, const std::filesystem::path& patches_folder,
                              std::u16string_view disc_id, const std::filesystem::path& disc_dir);

}  // namespace kvl
