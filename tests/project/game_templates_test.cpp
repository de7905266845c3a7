/*
 * Checks the six project files the launcher writes for each of five games against text rebuilt
 * here. expected_games holds one row per game, in the same order as project_templates, and
 * expected_cmake turns a row into the exact CMakeLists text. split_lines and expect_comments check
 * the recomp lists, whose leading "# " comment lines come before one data line. The last test ties
 * each template's title and folder to the game table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_table.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/templates.h"

namespace kvl {
namespace {

// folder, title, label, disc and sha feed the CMake file, fps its FPS line, and comment an
// optional line after the header, empty for the first game. idle, save and panic are the addresses
// the recomp lists pair with SelectThread, OSSaveContext and OSPanic.
struct Expected {
  std::string folder, title, label, disc, sha, fps, comment, idle, save, panic;
};

// Built once on first call; row i must describe template i, since the tests match them by index.
const std::vector<Expected>& expected_games() {
  const std::string other = "# The runtime and the recompiler are shared with the other games' projects.";
  static const std::vector<Expected> games = {
      {"kazvel", "Kazvel: Skarnfall", "Kazvel: Skarnfall Recomp", "GKVEQZ", build::dol_sha1_kazvel, "60", "",
       "800E954C", "800E4184", "800E48E4"},
      {"kazvel2", "Kazvel: Skarnfall 2", "Kazvel: Skarnfall 2 Recomp", "GKWEQZ", build::dol_sha1_kazvel2, "60",
       "# The runtime and the recompiler are shared with the first game's project.", "800FA434", "800F506C",
       "800F57CC"},
      {"bdr3", "Kazvel: Brask Dravmora! 3", "Kazvel: Brask Dravmora! 3 Recomp", "G3KJQZ", build::dol_sha1_bdr3,
       "60", other, "8013DB3C", "801389F4", "80139154"},
      {"bdr4", "Kazvel: Brask Dravmora! 4", "Kazvel: Brask Dravmora! 4 Recomp", "G4KJQZ", build::dol_sha1_bdr4,
       "60", other, "8016C300", "801671B8", "80167918"},
      {"kazveleu", "Kazvel: Skarnfall - European Version", "Kazvel: Skarnfall European Version Recomp", "GKWPQZ",
       build::dol_sha1_kazveleu, "50", other, "800FC14C", "800F6E2C", "800F758C"},
  };
  return games;
}

// The game's CMake project, line by line as the launcher must write it.
std::string expected_cmake(const Expected& g) {
  // The empty last entry puts a blank line after endif().
  std::vector<std::string> lines = {"cmake_minimum_required(VERSION 3.20)", "project(" + g.folder + " C CXX)",
                                    "if(NOT CMAKE_BUILD_TYPE)", "  set(CMAKE_BUILD_TYPE RelWithDebInfo)",
                                    "endif()", ""};
  // Only a non-empty comment adds a line: the first game's file has 30 lines (six, then the 24
  // below) and the others 31.
  if (!g.comment.empty()) lines.push_back(g.comment);
  const std::vector<std::string> rest = {
      "add_subdirectory(../dolforge dolforge)",
      "dfg_enable_languages()",
      "",
      "dfg_add_game(",
      "  NAME " + g.folder,
      "  TITLE \"" + g.title + "\"",
      "  LABEL \"" + g.label + "\"",
      "  DISC_ID " + g.disc,
      "  DOL_SHA1 " + g.sha,
      "  SYMBOLS ${CMAKE_SOURCE_DIR}/analysis/symbols.txt",
      "  TABLES ${CMAKE_SOURCE_DIR}/recomp",
      "  FPS " + g.fps + ")",
      "",
      "# dolforge links the MinGW runtime dynamically, so a built " + g.folder + ".exe only starts when",
      "# libgcc_s_seh-1.dll, libstdc++-6.dll and libwinpthread-1.dll are on PATH \xE2\x80\x94 which they are",
      "# under the launcher, and not when the exe is run on its own. Static, as the launcher",
      "# already builds itself.",
      "if(MINGW)",
      "  foreach(game " + g.folder + " " + g.folder + "_bench)",
      "    if(TARGET ${game})",
      "      target_link_options(${game} PRIVATE -static -static-libgcc -static-libstdc++)",
      "    endif()",
      "  endforeach()",
      "endif()",
  };
  lines.insert(lines.end(), rest.begin(), rest.end());
  std::string text;
  // Each line, the last included, gets "\n", so the expected text ends with LF.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Splits on LF without keeping a final empty piece. "a\nb\n" and "a\nb" both give {"a","b"}, so a
// trailing LF is checked separately with ends_with_lf, while "a\n\nb" keeps its empty middle line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool ends_with_lf(const std::string& text) { return !text.empty() && text.back() == '\n'; }

// The list must be exactly count comment lines plus one data line, and rfind at position 0 tests
// only the prefix. A failed ASSERT leaves just this helper, so the caller's later checks still
// run.
void expect_comments(const std::vector<std::string>& lines, std::size_t count, const std::string& context) {
  ASSERT_EQ(lines.size(), count + 1) << context;
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(lines[i].rfind("# ", 0), 0u) << context << ": " << lines[i];
}

// This order fixes each index in the next test: 0 CMake, 1 hle, 2 idle, 3 names, 4 patches, 5
// special_calls.
TEST(GameTemplates, FiveGamesSixFilesInOrder) {
  const auto& templates = project_templates();
  ASSERT_EQ(templates.size(), 5u);
  const std::vector<std::u16string> paths = {u"CMakeLists.txt",   u"recomp/hle.txt",
                                             u"recomp/idle.txt",  u"recomp/names.txt",
                                             u"recomp/patches.txt", u"recomp/special_calls.txt"};
  for (std::size_t i = 0; i < templates.size(); ++i) {
    EXPECT_EQ(wide_to_utf8(templates[i].folder), expected_games()[i].folder);
    ASSERT_EQ(templates[i].files.size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(templates[i].files[f].path, paths[f]);
  }
}

TEST(GameTemplates, TextsByteForByte) {
  const auto& templates = project_templates();
  ASSERT_EQ(templates.size(), 5u);
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const Expected& g = expected_games()[i];
    const auto& files = templates[i].files;
    EXPECT_EQ(files[0].text, expected_cmake(g)) << g.folder;
    EXPECT_EQ(files[1].text,
              "# functions whose body is replaced by a runtime implementation (hle_<name>)\n"
              "OSSaveContext\nOSLoadContext\nOSReport\nOSPanic\nOSResetSystem\n")
        << g.folder;
    // names.txt has no LF after its last line.
    EXPECT_EQ(files[3].text, "# hand-named functions: ADDR name\n" + g.save + " OSSaveContext\n" + g.panic +
                                 " OSPanic")
        << g.folder;

    // idle.txt: two fixed comment lines, two more for every game but the first.
    const std::string idle = files[2].text;
    EXPECT_TRUE(ends_with_lf(idle)) << g.folder;
    const auto idle_lines = split_lines(idle);
    expect_comments(idle_lines, g.folder == "kazvel" ? 2 : 4, g.folder + " idle");
    EXPECT_EQ(idle_lines[0],
              "# Backward branches where the guest is only waiting for an interrupt, so the runtime may");
    EXPECT_EQ(idle_lines[1], "# skip guest time to the next event instead of iterating.");
    EXPECT_EQ(idle_lines.back(), g.idle + " SelectThread");

    const std::string header = "# ADDR  <C statement> replaces the instruction at ADDR";
    // Only kazveleu has a patch: five comment lines, the header first, then one patch line with no
    // trailing LF. Every other patches.txt is the header and LF alone.
    if (g.folder == "kazveleu") {
      const auto lines = split_lines(files[4].text);
      EXPECT_FALSE(ends_with_lf(files[4].text));
      ASSERT_EQ(lines.size(), 6u);
      EXPECT_EQ(lines[0], header);
      expect_comments(lines, 5, "eu patches");
      EXPECT_EQ(lines[5], "80103524 ST32(0x800000CCu, 1);");
    } else {
      EXPECT_EQ(files[4].text, header + "\n") << g.folder;
    }

    const std::string special = files[5].text;
    EXPECT_TRUE(ends_with_lf(special)) << g.folder;
    const auto special_lines = split_lines(special);
    // special_calls.txt has three comment lines for kazvel and four for the others, and ends with
    // the save address.
    expect_comments(special_lines, g.folder == "kazvel" ? 3 : 4, g.folder + " special_calls");
    EXPECT_EQ(special_lines[0], "# call sites to these get setjmp treatment (context resume points)");
    EXPECT_EQ(special_lines.back(), g.save + " OSSaveContext");
  }
}

// Looks each template up by folder in the game table, so a title changed in only one of the two
// places fails here.
TEST(GameTemplates, TitlesMatchTheGameTable) {
  for (const GameTemplate& t : project_templates()) {
    const std::string text = t.files[0].text;
    const std::string title = wide_to_utf8(find_game(t.folder).title);
    EXPECT_NE(text.find("  TITLE \"" + title + "\"\n"), std::string::npos) << title;
    EXPECT_EQ(find_game(t.folder).folder, t.folder);
  }
}

}  // namespace
}  // namespace kvl
