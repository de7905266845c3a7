// What a file's mode says it is, for the texts about a file that is not the
// kind a caller wants: "a folder", "a link", "a named pipe (FIFO)",
// "a device", "a socket" or "something else". POSIX side only.
#pragma once

#include <sys/stat.h>

namespace kvl {

const char16_t* file_kind_text(mode_t mode);

}  // namespace kvl
