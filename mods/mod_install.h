// Putting a downloaded mod or disc patch into the project: finding it in the
// unpacked archive, copying a mod's tree without its links, naming a patch
// file, and the tests that keep names from the catalog and the network
// inside the folders they are meant for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvl {

// A relative path that stays inside its folder and holds no control
// character (an archive's "folder" member).
bool is_safe_member_path(std::u16string_view path);

// The name with every character a file name may not hold on any system
// ("/\:*?\"<>|" and control characters) replaced by "_"; never empty, "."
// or "..".
std::u16string safe_file_name(std::u16string_view name);

// The text with each character that safe_file_name replaces replaced, and
// nothing else changed (an empty text stays empty).
std::u16string file_name_characters(std::u16string_view text);

// The file a downloaded catalog patch is saved as: "<name>-<tag>.xdelta" made
// safe. patch_file_matches takes it as the file of the entry with that name.
std::u16string patch_file_name(std::u16string_view name, std::u16string_view tag);

// True when target's parent folder is `folder` (both taken lexically), the
// test made before anything at target is removed or replaced.
bool lies_directly_in(const std::filesystem::path& target, const std::filesystem::path& folder);

// False when path, with its links resolved, lies outside folder (an archive
// member named as the mod's folder may be a link to anywhere). True when path
// leads nowhere: there is nothing to escape to.
bool resolves_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folder of an unpacked mod: root when it holds mod.txt, else the first
// folder below it that does, one named like the id (case ignored) winning.
// Links are neither followed nor taken.
std::optional<std::filesystem::path> find_mod_source(const std::filesystem::path& root, std::u16string_view id);

// The first regular file below root named `wanted`, case ignored; links are
// not taken.
std::optional<std::filesystem::path> find_file_named(const std::filesystem::path& root, std::u16string_view wanted);

// Copies folders and regular files of src into dest (created); symbolic
// links and anything else are skipped. False with *error on the first failure.
bool copy_mod_tree(const std::filesystem::path& src, const std::filesystem::path& dest, std::u16string* error);

// Gives the tree at `fresh` the name `dest`: swapped with the folder there
// when `replacing` (the old version, then at `fresh`, is removed), else
// renamed to the free name. False with *error (the system's reason) when it
// cannot; nothing is left at `fresh` either way.
bool put_tree_in_place(const std::filesystem::path& fresh, const std::filesystem::path& dest, bool replacing,
                       std::u16string* error);

}  // namespace kvl
