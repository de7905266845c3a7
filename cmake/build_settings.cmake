# Values that only a release can supply. Each is a cache variable with a
# placeholder default; a release build overrides them on the cmake command line
# (-DKVL_TOOLS_SHA256=...). The code reads them from kvl_build_settings.h only.
set(KVL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

set(KVL_VERSION "${PROJECT_VERSION}" CACHE STRING "Launcher version shown by --version")
set(KVL_LAUNCHER_RELEASE_BASE "https://github.com/kazvel-launcher/launcher/releases/download/"
    CACHE STRING "Release-download address of the launcher's own repository")
set(KVL_LAUNCHER_REPO "kazvel-launcher/launcher" CACHE STRING "owner/repository of the launcher")
set(KVL_GITHUB_API_BASE "https://api.github.com" CACHE STRING "GitHub REST API base")
set(KVL_DTK_RELEASE_BASE "https://github.com/encounter/decomp-toolkit/releases/download/"
    CACHE STRING "Release-download address of the dtk repository")
set(KVL_DTK_RELEASES_PAGE "https://github.com/encounter/decomp-toolkit/releases"
    CACHE STRING "Releases page of dtk")
set(KVL_DTK_SHA256 "" CACHE STRING "Expected SHA-256 of the fetched dtk (empty: not checked)")
set(KVL_TOOLS_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
    CACHE STRING "Expected SHA-256 of the tools package")
set(KVL_BOXART_BASE "https://raw.githubusercontent.com/libretro-thumbnails/Nintendo_-_GameCube/master/Named_Boxarts/"
    CACHE STRING "Base address of the box-art repository")
set(KVL_DOL_SHA1_KAZVEL   "0000000000000000000000000000000000000000" CACHE STRING "main.dol SHA-1 of kazvel")
set(KVL_DOL_SHA1_KAZVEL2  "0000000000000000000000000000000000000000" CACHE STRING "main.dol SHA-1 of kazvel2")
set(KVL_DOL_SHA1_BDR3     "0000000000000000000000000000000000000000" CACHE STRING "main.dol SHA-1 of bdr3")
set(KVL_DOL_SHA1_BDR4     "0000000000000000000000000000000000000000" CACHE STRING "main.dol SHA-1 of bdr4")
set(KVL_DOL_SHA1_KAZVELEU "0000000000000000000000000000000000000000" CACHE STRING "main.dol SHA-1 of kazveleu")

set(KVL_GUIDE_URL_BDR4 "https://raw.githubusercontent.com/kazvel-launcher/guides/main/bdr4/GECKO.md"
    CACHE STRING "Raw Markdown code guide of disc G4KJQZ")
set(KVL_GUIDE_URL_KAZVEL2 "https://raw.githubusercontent.com/kazvel-launcher/guides/main/skarnfall2/GECKO.md"
    CACHE STRING "Raw Markdown code guide of disc GKWEQZ")
set(KVL_GUIDE_URL_KAZVEL "https://forum.example.org/topic/kazvel-skarnfall-codes"
    CACHE STRING "Forum topic page with the codes of disc GKVEQZ")
set(KVL_GUIDE_URL_KAZVELEU "https://forum.example.org/topic/kazvel-skarnfall-pal-codes"
    CACHE STRING "Forum topic page with the codes of disc GKWPQZ")
set(KVL_GUIDE_FORUM_LABEL "GC Modding Forum" CACHE STRING "Name shown for the forum's code guides")

configure_file(${CMAKE_SOURCE_DIR}/cmake/kvl_build_settings.h.in
               ${KVL_GENERATED_DIR}/kvl_build_settings.h @ONLY)
