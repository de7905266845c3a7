// The operating system seam for paths, environment, whole files, error texts
// and the desktop's "open". Paths stay std::filesystem::path end to end; wide
// text and paths meet only through to_path() and path_text().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

namespace fs = std::filesystem;

char16_t path_list_separator();        // ':' here
std::u16string exe_suffix();           // empty here
fs::path to_path(std::u16string_view text);   // through UTF-8, never throws
std::u16string path_text(const fs::path& path);
// The path as the file system compares names, for telling two paths apart:
// its own bytes here, where /opt/A and /opt/a are two folders and two names
// that are not UTF-8 differ even where their texts look alike (a case-blind
// file system would lower-case it).
fs::path::string_type path_compare_key(const fs::path& path);

std::uint64_t file_size_or_zero(const fs::path& path);
// A regular file (links followed) that the system would start as a program
// for this user: here, one with the execute permission, as the shell asks.
bool is_executable_file(const fs::path& path);
// The running program's file and folder, with the file system's own bytes.
fs::path module_path();
fs::path launcher_dir();
fs::path share_dir();                  // <launcher>/../share/kazvel-launcher, or empty
fs::path temp_dir();
// The per-user private temporary folder (mode 0700, owner checked, never a
// symlink), created on demand; empty with *error set when it cannot be had.
fs::path private_temp_dir(std::u16string* error = nullptr);
std::uint32_t current_pid();

std::u16string get_env(std::u16string_view name);
bool set_env(std::u16string_view name, std::u16string_view value);
// The same with the value's own bytes, for variables that hold file names
// (PATH), which need not be UTF-8.
std::string get_env_bytes(std::string_view name);
bool set_env_bytes(std::string_view name, std::string_view value);
fs::path home_dir();
std::u16string display_path(const fs::path& path);
fs::path config_dir();

// Whole file, UTF-8 decoded; empty when unreadable.
std::u16string read_file(const fs::path& path);
// Whole file as bytes; false (and *bytes untouched) when it cannot be read.
bool read_file_bytes(const fs::path& path, std::string* bytes);
// Truncates and writes in place.
bool write_file(const fs::path& path, std::string_view bytes);
// Writes a temporary file in the same folder and renames it over the target,
// so a crash never leaves a cut file. The temporaries of that file that
// processes now gone left beside it (<name>.tmp-<pid>-<n>) are removed first.
bool write_file_atomic(const fs::path& path, std::string_view bytes);
// write_file_atomic for a file the player keeps and may have set up by hand
// (settings.ini, a code list, controls.txt): a symbolic link is followed to
// the file it names, which gets the new bytes while the link stays (a link
// whose target is not there yet gets it created), and a file already there
// keeps its permission bits (and its owner, where the system allows). Only a
// regular file is replaced: a folder, a named pipe or a device at the end of
// the links stays. On failure *error says why: "<file> is a named pipe (FIFO),
// not a regular file" or "cannot write <file>: <system reason>", naming the
// file written to (the link's target); errno is EISDIR for a folder.
bool rewrite_file_atomic(const fs::path& path, std::string_view bytes, std::u16string* error = nullptr);

// False only when no process has this id any more. An id the system has
// handed on reads as alive, so whatever a gone process left is at worst kept.
bool process_exists(std::uint32_t pid);
// The id in a name of the form "<prefix><pid>-<n>", or 0 when it has another form.
std::uint32_t pid_in_name(std::string_view name, std::string_view prefix);

std::u16string last_error_text();
bool open_path(const fs::path& path, std::u16string* error = nullptr);
bool open_url(std::u16string_view url, std::u16string* error = nullptr);

}  // namespace kvl
