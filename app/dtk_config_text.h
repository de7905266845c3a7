// The fixed text of config.yml, dtk's input for "dtk dol split", around the
// expected main.dol digest. Its paths are relative to the game folder.
#pragma once

namespace kvl {

inline constexpr char kDtkConfigHead[] = "object: \"rom/disc/sys/main.dol\"\nhash: ";
inline constexpr char kDtkConfigTail[] = "\nsymbols: \"analysis/symbols.txt\"\nsplits: \"build/dtk/splits.txt\"\n";

}  // namespace kvl
