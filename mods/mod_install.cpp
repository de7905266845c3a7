/*
 * Places a downloaded mod or patch into the project. The name helpers replace, one for one, the
 * characters a file name cannot hold, and the path tests check targets and archive members
 * lexically or with links resolved. find_mod_source and find_file_named pick what to take from an
 * unpacked archive without following links. copy_mod_tree builds a fresh tree, which
 * put_tree_in_place then gives its final name.
 */
#include "mods/mod_install.h"

#include <system_error>

#include "core/file_replace.h"
#include "core/platform.h"
#include "core/text.h"
#include "mods/mod_folders.h"

namespace kvl {
namespace fs = std::filesystem;

bool is_safe_member_path(std::u16string_view path) {
  return is_safe_relative_path(path) && !has_control_character(path);
}

// One character in, one out, so "Ep: 1?" becomes "Ep_ 1_"; this is the form catalog names and file
// names are matched in.
std::u16string file_name_characters(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return out;
}

std::u16string safe_file_name(std::u16string_view name) {
  // Only an empty name and the two dot names are replaced whole; "..x" goes on to the character
  // pass.
  if (name.empty() || name == u"." || name == u"..") return std::u16string(1, u'_');
  return file_name_characters(name);
}

std::u16string patch_file_name(std::u16string_view name, std::u16string_view tag) {
  // "SSF4" with tag "2.1.0" gives "SSF4-2.1.0.xdelta"; the tag's characters are replaced along
  // with the name's.
  return safe_file_name(std::u16string(name) + u"-" + std::u16string(tag) + u".xdelta");
}

bool lies_directly_in(const fs::path& target, const fs::path& folder) {
  if (target.empty() || folder.empty()) return false;
  const fs::path t = target.lexically_normal();
  // After normalising, "a/x/../b" is "a/b"; a target still ending in "." or ".." names a folder
  // itself, not an entry in one.
  if (!t.has_filename() || t.filename() == "." || t.filename() == "..") return false;
  fs::path parent = t.parent_path();
  fs::path f = folder.lexically_normal();
  // "a/b/" and "a/b" name one folder.
  if (!f.has_filename()) f = f.parent_path();
  return parent == f;
}

bool resolves_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  // A path with nothing behind it counts as inside; a folder that does not resolve counts as
  // outside.
  if (ec) return true;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  // The folder itself gives "." and is inside; another root gives an empty path and is outside; a
  // link "mods/x" to "/etc" gives a path starting with ".." and is outside.
  const fs::path relative = resolved.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

namespace {

bool is_plain_directory(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status reports a link as a link, so a link to a folder is not taken; an error also
  // gives false.
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
}

}  // namespace

std::optional<fs::path> find_mod_source(const fs::path& root, std::u16string_view id) {
  // A root holding mod.txt is the mod itself, and no walk is made.
  if (is_plain_file(root / "mod.txt")) return root;
  const std::u16string wanted = to_lower(std::u16string(id));
  std::optional<fs::path> first;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!is_plain_directory(*it) || !is_plain_file(it->path() / "mod.txt")) continue;
    // A folder named like the id wins at once; otherwise the first mod folder in walk order is
    // kept, and the walk also goes below mod folders it finds.
    if (to_lower(path_text(it->path().filename())) == wanted) return it->path();
    if (!first) first = it->path();
  }
  return first;
}

std::optional<fs::path> find_file_named(const fs::path& root, std::u16string_view wanted) {
  const std::u16string lower = to_lower(std::u16string(wanted));
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular || type_ec) continue;
    if (to_lower(path_text(it->path().filename())) == lower) return it->path();
  }
  return std::nullopt;
}

bool copy_mod_tree(const fs::path& src, const fs::path& dest, std::u16string* error) {
  auto fail = [error](const std::error_code& ec) {
    if (error) *error = utf8_to_wide(ec.message());
    return false;
  };
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fail(ec);
  // With no options a folder the walk may not open is an error, not passed over, so a partial copy
  // is reported.
  fs::recursive_directory_iterator it(src, fs::directory_options::none, ec);
  if (ec) return fail(ec);
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An increment's error is seen at the top of the next pass; one that ends the loop is caught
    // after it.
    if (ec) return fail(ec);
    std::error_code type_ec;
    const fs::file_type type = it->symlink_status(type_ec).type();
    if (type_ec) return fail(type_ec);
    const fs::path target = dest / it->path().lexically_relative(src);
    if (type == fs::file_type::directory) {
      fs::create_directories(target, ec);
    } else if (type == fs::file_type::regular) {
      std::u16string reason;
      if (!copy_file_bytes(it->path(), target, &reason)) {
        if (error) *error = reason;
        return false;
      }
    } else {
      continue;  // links, devices, pipes and sockets have no place in a mod
    }
    // For a folder ec holds create_directories' result; for a file it still holds the increment's,
    // already found clear.
    if (ec) return fail(ec);
  }
  if (ec) return fail(ec);
  return true;
}

bool put_tree_in_place(const fs::path& fresh, const fs::path& dest, bool replacing, std::u16string* error) {
  std::error_code ec;
  if (replacing) {
    // exchange_paths leaves the old version at fresh, removed below; on failure the fresh tree is
    // removed here.
    if (!exchange_paths(fresh, dest, error)) {
      fs::remove_all(fresh, ec);
      return false;
    }
  } else {
    fs::rename(fresh, dest, ec);
    if (ec) {
      // Taken before the tidy below, which resets ec.
      if (error) *error = utf8_to_wide(ec.message());
      fs::remove_all(fresh, ec);
      return false;
    }
  }
  // Now the old version, under the temporary name.
  fs::remove_all(fresh, ec);
  return true;
}

}  // namespace kvl
