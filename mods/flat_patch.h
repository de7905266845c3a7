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

// Moves `file`, when it lies directly in `patches_folder`, into the folder of
// disc `disc_id` there under the same name; the caller has found it to be
// such a download (by the catalog's claims on its name) and this disc's.
// The new name is linked to the file, the disc's patch.manifest in
// `disc_dir` rewritten to name it (with the ranges it recorded) when it named
// the old one, and only then the old name goes: a kill at any moment loses
// no file, and patch.manifest always names one that is there. Where the file
// system has no links the file is renamed in one step instead, and a kill
// between that rename and the manifest's rewrite leaves the disc played as
// it is (the page says so) with the patch listed in its new place. Nothing
// moves when the disc's folder holds another file of that name, nor for a
// link or anything that is not a regular file.
FlatPatchMove move_flat_patch(const std::filesystem::path& file, const std::filesystem::path& patches_folder,
                              std::u16string_view disc_id, const std::filesystem::path& disc_dir);

}  // namespace kvl
