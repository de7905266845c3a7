/*
 * Builds the game templates from the embedded files: for each game in kSources, each entry of
 * kFiles is looked up in the embedded table as "<folder>/<data name>", its first "@DOL_SHA1@" is
 * replaced by that game's digest from the build settings, and the text is stored under the file's
 * own path. project_templates builds the list once and returns the same vector afterwards.
 */
#include "project/templates.h"

#include <string_view>

#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/template_data.h"

namespace kvl {

namespace {

struct TemplateSource {
  const char* folder;
  const char* dol_sha1;  // a release supplies the real digests
};

constexpr TemplateSource kSources[] = {
    {"kazvel", build::dol_sha1_kazvel},
    {"kazvel2", build::dol_sha1_kazvel2},
    {"bdr3", build::dol_sha1_bdr3},
    {"bdr4", build::dol_sha1_bdr4},
    {"kazveleu", build::dol_sha1_kazveleu},
};

// The data file name of each template file; the CMake project carries a
// placeholder for its digest, so it is kept under another name.
struct FileSource {
  const char* path;
  const char* data_name;
};

constexpr FileSource kFiles[] = {
    {"CMakeLists.txt", "CMakeLists.txt.in"},
    {"recomp/hle.txt", "recomp/hle.txt"},
    {"recomp/idle.txt", "recomp/idle.txt"},
    {"recomp/names.txt", "recomp/names.txt"},
    {"recomp/patches.txt", "recomp/patches.txt"},
    {"recomp/special_calls.txt", "recomp/special_calls.txt"},
};

constexpr std::string_view kDigestPlaceholder = "@DOL_SHA1@";

// Scans the embedded table for an exact path match; a name that is not there yields an empty
// string, so a missing file becomes an empty template file rather than an error.
std::string embedded_text(const std::string& name) {
  for (std::size_t i = 0; i < embedded_template_count; ++i) {
    const EmbeddedFile& file = embedded_templates[i];
    if (name == file.path) return std::string(reinterpret_cast<const char*>(file.data), file.size);
  }
  return {};
}

std::vector<GameTemplate> build_templates() {
  std::vector<GameTemplate> list;
  for (const TemplateSource& source : kSources) {
    GameTemplate game;
    game.folder = utf8_to_wide(source.folder);
    for (const FileSource& file : kFiles) {
      std::string text = embedded_text(std::string(source.folder) + "/" + file.data_name);
      // Only the first placeholder is replaced; a text without one passes unchanged.
      const std::size_t at = text.find(kDigestPlaceholder);
      if (at != std::string::npos) text.replace(at, kDigestPlaceholder.size(), source.dol_sha1);
      game.files.push_back({utf8_to_wide(file.path), std::move(text)});
    }
    list.push_back(std::move(game));
  }
  return list;
}

}  // namespace

const std::vector<GameTemplate>& project_templates() {
  // C++ runs this initializer once, on the first call, even when several threads make it; later
  // calls return the same vector.
  static const std::vector<GameTemplate> templates = build_templates();
  return templates;
}

}  // namespace kvl
