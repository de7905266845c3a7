// POSIX side of the Windows-only tool places: none of them exists here.
#include "project/tool_places.h"

#ifndef _WIN32

namespace kvl {

std::u16string read_registry_path(RegistryRoot, std::u16string_view) { return {}; }

SystemToolPlaces system_tool_places() { return {}; }

std::vector<std::u16string> system_tool_candidates(std::u16string_view) { return {}; }

std::filesystem::path per_user_recompiler_dir() { return {}; }

}  // namespace kvl

#endif  // _WIN32
