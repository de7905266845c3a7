// The two header lines of mods.manifest, byte for byte (80 and 73 bytes with
// their line feeds); the game's runtime skips them as comments.
#pragma once

namespace kvl {

inline constexpr char kModsManifestHeader[] =
    "# GameCube disc overlays: files a mod replaces, by the disc offsets they cover.\n"
    "# Written by the launcher; `overlay <offset> <size> <available> <path>`.\n";

}  // namespace kvl
