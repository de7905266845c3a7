#include "project/archive_unpack.h"

#include <fstream>
#include <system_error>

#include "core/platform.h"
#include "core/text.h"
#include "project/tool_path.h"

namespace kvl {
namespace {

bool fail(std::u16string* error, const std::u16string& text) {
  if (error) *error = text;
  return false;
}

std::u16string file_name_text(const std::filesystem::path& path) { return path_text(path.filename()); }

void empty_folder(const std::filesystem::path& dest) {
  std::error_code ec;
  std::filesystem::remove_all(dest, ec);
  std::filesystem::create_directories(dest, ec);
}

}  // namespace

std::vector<ToolCommand> unpack_commands(const std::filesystem::path& archive, const std::filesystem::path& dest) {
  const bool zip = is_zip_file(archive);
  const std::filesystem::path& a = archive;
  const std::filesystem::path& d = dest;
  std::vector<ToolCommand> commands;
  // Files belong to whoever unpacks them, not to the ids stored in the archive.
  for (const std::filesystem::path& tar : find_tar_programs()) {
    commands.push_back({tar, {u"-xf", a, u"-C", d, u"--no-same-owner"}});
  }
  if (zip) {
    std::filesystem::path python = find_tool(tool_file_name(u"python3"));
    if (python.empty()) python = find_tool(tool_file_name(u"python"));
    if (!python.empty()) commands.push_back({python, {u"-m", u"zipfile", u"-e", a, d}});
  }
  return commands;
}

std::vector<std::filesystem::path> find_tar_programs() {
  std::vector<std::filesystem::path> found;
  for (const char16_t* name : {u"bsdtar", u"tar"}) {
    std::filesystem::path p = find_tool(tool_file_name(name));
    if (!p.empty() && (found.empty() || found.back() != p)) found.push_back(p);
  }
  return found;
}

std::filesystem::path find_system_tar() {
  std::vector<std::filesystem::path> found = find_tar_programs();
  return found.empty() ? std::filesystem::path() : found.front();
}

bool is_zip_file(const std::filesystem::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  unsigned char b[4] = {};
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  return b[0] == 0x50 && b[1] == 0x4B && (b[2] == 3 || b[2] == 5 || b[2] == 7);
}

bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest, Job& job,
                    std::u16string* error) {
  return unpack_archive(archive, dest, job, error, UnpackOptions{}, nullptr);
}

bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest, Job& job,
                    std::u16string* error, const UnpackOptions& options, int* status) {
  int ignored = 0;
  int& last_status = status ? *status : ignored;
  last_status = kJobNotStarted;
  const std::vector<ToolCommand> commands = unpack_commands(archive, dest);
  if (commands.empty()) {
    if (is_zip_file(archive)) {
      return fail(error, format(u"%ls is a zip and no tool here opens one: install bsdtar, unzip or python3",
                                file_name_text(archive)));
    }
    return fail(error, u"tar was not found, so the download cannot be unpacked");
  }
  const bool zip = options.bsdtar_decides_zip && is_zip_file(archive);
  std::u16string last_tool;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0 && options.empty_between_tries) empty_folder(dest);
    const ToolCommand& command = commands[i];
    last_status = job.run_process(command.program, command.arguments, options.working_dir);
    if (last_status == 0) return true;
    if (job.is_cancelled()) return fail(error, u"cancelled");
    last_tool = file_name_text(command.program);
    if (zip && command.program.stem() == "bsdtar") break;
  }
  return fail(error, format(u"%ls could not be unpacked: %ls exited with status %d", file_name_text(archive),
                            last_tool, last_status));
}

}  // namespace kvl
