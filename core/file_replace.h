// Putting a new file or folder at its final name so that a kill or a full
// disk never leaves a cut one there, and so that nothing already there is
// replaced unless the caller says so: the copy is written beside the final
// name under a temporary name, flushed, then given the final name in one
// step; a folder is swapped with the one it replaces in one step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

// The temporary name beside `final_path` for this process and this kind of
// temporary ("part", "new", "old"): ".<file name>.kvl-<kind>-<pid>". It
// starts with a dot and ends with the process id, so folder scans skip it and
// remove_stale_temporaries can tell whose it is.
std::filesystem::path temporary_beside(const std::filesystem::path& final_path, std::string_view kind);

// Removes the temporaries in `folder` that processes now gone left there
// (files and folders alike); those of running processes stay. An "old" one
// whose final name is free (a swap cut short) is put back there instead.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Copies a regular file's bytes to dest (created or truncated), through the
// writer that the full-disk seam reaches. False with *error (the system's
// reason) on any failure.
bool copy_file_bytes(const std::filesystem::path& src, const std::filesystem::path& dest, std::u16string* error);

// Copies src beside dest, flushes it and gives it dest's name only when
// nothing is at dest (or, with `replace_empty`, an empty regular file): what
// is there is never replaced. False with *error ("<dest>: <reason>") and
// nothing left beside dest when it cannot; *taken is set when the name was
// taken by something else. Where the file system has no hard links (FAT,
// exFAT) and no rename that refuses to replace, the name is first claimed by
// creating it empty, which only works when it is free, and the copy is then
// renamed over that claim: the callers hold the folder's lock, so no other
// launcher writes there meanwhile, and a kill in between leaves an empty
// file, which `replace_empty` lets the next placing take.
bool place_new_file(const std::filesystem::path& src, const std::filesystem::path& dest, bool replace_empty,
                    std::u16string* error, bool* taken = nullptr);

// For tests: link(2) is refused (EPERM), as FAT and exFAT refuse it, and so,
// with `no_replace_too`, is renameat2's no-replace (EINVAL), as file systems
// without it refuse it; false, false is the system as it is. Not to be
// changed while another thread places a file.
void set_name_claims_refused(bool links, bool no_replace_too);

// Exchanges what two existing paths name in one step, where the file system
// can (else by two renames through a third name beside a). False with
// *error (the system's reason) when nothing was exchanged.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, std::u16string* error);

}  // namespace kvl
