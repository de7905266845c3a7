// A package for the end-to-end tests: a small stand-in dolforge whose
// CMakeLists.txt defines dfg_enable_languages and dfg_add_game and builds a
// tiny C++ program as the game, with the tools scripts beside it. The game
// prints its arguments, its working folder and whether the disc folder it was
// built for holds main.dol, starts a helper process of its own (so that a stop
// must end a tree), then waits until it is stopped, or exits at once with the
// code in KVL_TEST_GAME_EXIT.
#pragma once

#include <filesystem>
#include <string>

#include "core/platform.h"
#include "core/text.h"
#include "project/project_writer.h"
#include "support/temp_dir.h"

namespace kvl::test {

inline void put_game_package(const std::filesystem::path& folder) {
  write_bytes(folder / "dolforge" / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.20)
set(DFG_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
macro(dfg_enable_languages)
endmacro()
function(dfg_add_game)
  cmake_parse_arguments(G "" "NAME;TITLE;LABEL;DISC_ID;DOL_SHA1;SYMBOLS;TABLES;FPS" "" ${ARGN})
  add_executable(${G_NAME} ${DFG_DIR}/game.cpp)
  target_compile_definitions(${G_NAME} PRIVATE DISC_DIR="${CMAKE_SOURCE_DIR}/rom/disc" DISC_ID="${G_DISC_ID}")
  set_target_properties(${G_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
)");
  write_bytes(folder / "dolforge" / "game.cpp", R"(#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
int main(int argc, char** argv) {
  std::printf("game %s started\n", DISC_ID);
  for (int i = 1; i < argc; ++i) std::printf("arg %s\n", argv[i]);
  std::printf("cwd %s\n", std::filesystem::current_path().c_str());
  std::printf("disc %s %s\n", DISC_DIR, std::filesystem::exists(DISC_DIR "/sys/main.dol") ? "ok" : "missing");
  std::fflush(stdout);
  if (const char* code = std::getenv("KVL_TEST_GAME_EXIT")) return std::atoi(code);
  std::system("sleep 600 & echo \"helper $!\"");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
)");
  write_bytes(folder / "tools" / "extract_disc.py", "print('extract')\n");
  write_bytes(folder / "tools" / "setup.sh", "#!/bin/sh\n");
}

// A project root made from the package, its game expecting `dol_sha1`.
inline bool make_test_project(const std::filesystem::path& package, const std::filesystem::path& root,
                              const std::string& dol_sha1, std::string* error) {
  std::u16string why;
  if (!make_project_from(package, root, &why)) {
    *error = wide_to_utf8(why);
    return false;
  }
  for (const char* game : {"kazvel", "kazvel2", "bdr3", "bdr4", "kazveleu"}) {
    const std::filesystem::path lists = root / game / "CMakeLists.txt";
    std::string text = read_bytes(lists);
    const std::size_t at = text.find("DOL_SHA1 ");
    if (at == std::string::npos) continue;
    text.replace(at + 9, 40, dol_sha1);
    write_bytes(lists, text);
  }
  return true;
}

}  // namespace kvl::test
