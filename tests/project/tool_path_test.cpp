#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/tool_check.h"
#include "project/tool_path.h"
#include "project_test_util.h"

namespace kvl {
namespace {

using test::ProjectTempDir;
using test::put_file;

std::u16string list_of(const std::vector<fs::path>& folders) {
  std::vector<std::u16string> texts;
  for (const fs::path& f : folders) texts.push_back(path_text(f));
  return join(texts, std::u16string(1, path_list_separator()));
}

void put_tool(const fs::path& file, const std::string& script = "#!/bin/sh\nexit 0\n") {
  put_file(file, script);
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Each test sets PATH for itself; the launcher's own value comes back after.
class ToolPathEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = get_env(u"PATH");
    saved_utf8_ = std::getenv("PYTHONUTF8") ? std::optional<std::string>(std::getenv("PYTHONUTF8")) : std::nullopt;
    ::unsetenv("PYTHONUTF8");
  }
  void TearDown() override {
    set_env(u"PATH", saved_path_);
    if (saved_utf8_) {
      ::setenv("PYTHONUTF8", saved_utf8_->c_str(), 1);
    } else {
      ::unsetenv("PYTHONUTF8");
    }
    refresh_tool_environment();
  }
  void use_path(const std::vector<fs::path>& folders) {
    set_env(u"PATH", list_of(folders));
    refresh_tool_environment();
  }
  ProjectTempDir tmp;

 private:
  std::u16string saved_path_;
  std::optional<std::string> saved_utf8_;
};

TEST(ToolPathSet, OrderDeduplicationAndSkippedFolders) {
  ProjectTempDir tmp;
  for (const char* name : {"A", "a", "B"}) fs::create_directories(tmp / name);
  put_file(tmp / "file", "x");
  PathSet set;
  set.add_folder(tmp / "A");
  set.add_folder(tmp / "B");
  set.add_folder(tmp / "A");                 // seen
  set.add_folder(tmp / "a");                 // another folder on a case-sensitive system
  set.add_folder(tmp / "missing");
  set.add_folder(tmp / "file");              // not a folder
  set.add_folder(fs::path());                // empty
  set.add_folder(fs::path("relative/dir"));  // relative: never searched
  const std::u16string sep(1, path_list_separator());
  // Empty and missing pieces drop; "A/" is text-different from "A" and stays.
  set.add_list(path_text(tmp / "A") + sep + sep + path_text(tmp / "A") + u"/" + sep + path_text(tmp / "gone") +
               sep + u"." + sep + u"\"" + path_text(tmp / "B") + u"\"");
  EXPECT_EQ(set.text(), list_of({tmp / "A", tmp / "B", tmp / "a", fs::path((tmp / "A").string() + "/")}));
}

TEST(ToolPathBuild, ToolsFolderAndSubfoldersFirstThenPathThenPlaces) {
  ProjectTempDir tmp;
  const fs::path tools = tmp / "tools";
  for (const char* sub : {"bin", "dtk", "python/bin", "cmake/bin", "unknown"}) fs::create_directories(tools / sub);
  for (const char* dir : {"p1", "p2", "user", "machine", "prog"}) fs::create_directories(tmp / dir);
  // WinGet-like packages tree.
  const fs::path packages = tmp / "Packages";
  put_tool(packages / "Kitware.CMake" / "cmake-3.30" / "bin" / tool_file_name(u"cmake"));
  put_tool(packages / "Deep" / "a" / "b" / "bin" / tool_file_name(u"ninja"));       // one level too deep
  put_tool(packages / "Skip" / "Lib" / tool_file_name(u"ninja"));                   // never entered
  put_tool(packages / "Skip" / "DOC" / tool_file_name(u"ninja"));
  put_tool(packages / "Python" / tool_file_name(u"python"));
  put_tool(packages / "Python" / "Scripts" / tool_file_name(u"cmake"));             // below a tool folder

  ToolPathSources sources;
  sources.tools = tools;
  const std::u16string sep(1, path_list_separator());
  sources.process_path = wide_to_utf8(path_text(tmp / "p1") + sep + path_text(tools / "bin") + sep + path_text(tmp / "p2"));
  sources.places.user_path = path_text(tmp / "user") + sep + path_text(tmp / "p1");
  sources.places.machine_path = path_text(tmp / "machine");
  sources.places.winget_packages = packages;
  sources.places.program_folders = {tmp / "prog", fs::path("CMake/bin"), fs::path()};

  const std::vector<std::u16string> got = split(utf8_to_wide(build_tool_path(sources)), path_list_separator());
  const std::vector<fs::path> fixed = {tools,         tools / "cmake/bin", tools / "python", tools / "python/bin",
                                       tools / "dtk", tools / "bin",       tmp / "p1",       tmp / "p2",
                                       tmp / "user",  tmp / "machine"};
  ASSERT_EQ(got.size(), fixed.size() + 3) << wide_to_utf8(join(got, u"\n"));
  for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(got[i], path_text(fixed[i]));
  // The packages folder is walked in listing order, which the file system decides.
  const std::set<std::u16string> winget(got.begin() + fixed.size(), got.begin() + fixed.size() + 2);
  EXPECT_EQ(winget, (std::set<std::u16string>{path_text(packages / "Kitware.CMake" / "cmake-3.30" / "bin"),
                                              path_text(packages / "Python")}));
  EXPECT_EQ(got.back(), path_text(tmp / "prog"));
}

TEST(ToolPathBuild, UnsetPlacesAreNeverSearched) {
  ToolPathSources sources;  // no tools folder, nothing set
  sources.places.winget_packages = fs::path("Microsoft/WinGet/Packages");
  EXPECT_EQ(build_tool_path(sources), "");
}

TEST_F(ToolPathEnv, ApplySetsTheLaunchersOwnEnvironment) {
  fs::create_directories(tmp / "bin");
  set_env(u"PATH", path_text(tmp / "bin") + std::u16string(1, path_list_separator()) + u"/nonexistent-kvl");
  apply_tool_environment();
  EXPECT_EQ(tool_path(), (tmp / "bin").native());
  EXPECT_EQ(get_env(u"PATH"), path_text(tmp / "bin"));
  EXPECT_EQ(get_env(u"PYTHONUTF8"), u"1");
}

TEST_F(ToolPathEnv, FindToolTakesTheFirstStandInOnThePath) {
  put_tool(tmp / "first" / "git");
  put_tool(tmp / "second" / "git");
  put_tool(tmp / "second" / "only-second");
  fs::create_directories(tmp / "first" / "cmake");  // a folder of that name is no tool
  put_tool(tmp / "second" / "cmake");
  use_path({tmp / "first", tmp / "second", "/usr/bin", "/bin"});

  EXPECT_EQ(find_tool(u"git"), path_text(tmp / "first" / "git"));
  EXPECT_EQ(find_tool(u"only-second"), path_text(tmp / "second" / "only-second"));
  EXPECT_EQ(find_tool(u"cmake"), path_text(tmp / "second" / "cmake"));
  EXPECT_EQ(find_tool(u"no-such-tool-kvl"), u"");
  EXPECT_EQ(find_tool(u""), u"");
  // A name with a separator is a path, taken only when it is a regular file.
  EXPECT_EQ(find_tool(path_text(tmp / "second" / "git")), path_text(tmp / "second" / "git"));
  EXPECT_EQ(find_tool(path_text(tmp / "first" / "cmake")), u"");
  EXPECT_EQ(find_tool(u"first/git"), u"");  // relative to the current folder, not to the PATH

  EXPECT_EQ(find_first_tool({u"nope-kvl", u"only-second", u"git"}, u"git"),
            path_text(tmp / "second" / "only-second"));
  EXPECT_EQ(find_first_tool({u"nope-kvl"}, u"git"), path_text(tmp / "first" / "git"));
  EXPECT_EQ(find_first_tool({}, u"nope-kvl"), u"");
}

// A file the system would not start (no execute permission, as a copied or
// unpacked file may lack) hides nothing: the shell passes over it, and so
// does every lookup, the build-tool check included.
TEST_F(ToolPathEnv, FilesThatCannotRunAreNoTools) {
  for (const char* name : {"cmake", "ninja", "python", "git"}) {
    put_file(tmp / "early" / name, "#!/bin/sh\nexit 0\n");
    fs::permissions(tmp / "early" / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
  }
  put_tool(tmp / "later" / "cmake");
  put_tool(tmp / "later" / "ninja");
  put_tool(tmp / "later" / "python");
  use_path({tmp / "early", tmp / "later"});

  EXPECT_EQ(find_tool(u"cmake"), tmp / "later" / "cmake");
  EXPECT_EQ(find_tool(u"git"), fs::path());                           // nothing runnable of that name
  EXPECT_EQ(find_tool(path_text(tmp / "early" / "git")), fs::path());  // nor when named by its path
  const std::vector<ToolCheck> rows = check_tools();
  EXPECT_EQ(rows[0].path, path_text(tmp / "later" / "cmake"));
  EXPECT_EQ(rows[1].path, path_text(tmp / "later" / "ninja"));
  EXPECT_EQ(rows[3].path, path_text(tmp / "later" / "python"));

  // With the permission it is a tool again.
  fs::permissions(tmp / "early" / "git", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(find_tool(u"git"), tmp / "early" / "git");
  // A lookup may refuse more; the next file of that name is then taken.
  EXPECT_EQ(find_tool_if(u"cmake", [&](const fs::path& f) { return f.parent_path() != tmp / "later"; }), fs::path());
  put_tool(tmp / "last" / "cmake");
  use_path({tmp / "early", tmp / "later", tmp / "last"});
  EXPECT_EQ(find_tool_if(u"cmake", [&](const fs::path& f) { return f.parent_path() != tmp / "later"; }),
            tmp / "last" / "cmake");
}

// A PATH entry and a tools folder whose names are not UTF-8 are kept with
// their bytes: tools are found there, and children get the entry unchanged.
TEST_F(ToolPathEnv, FoldersThatAreNotUtf8StayOnThePath) {
  const fs::path odd = tmp / "b\xe9n";
  const fs::path tools = tmp / "pk\xe9g" / "tools";
  put_tool(odd / "only-odd-kvl");
  put_tool(tools / "ninja" / "ninja-kvl");
  ToolPathSources sources;
  sources.tools = tools;
  sources.process_path = odd.native() + ":" + (tmp / "gone\xe9").native();
  EXPECT_EQ(build_tool_path(sources), tools.native() + ":" + (tools / "ninja").native() + ":" + odd.native());

  ASSERT_TRUE(set_env_bytes("PATH", odd.native() + ":/usr/bin:/bin"));
  apply_tool_environment();
  EXPECT_EQ(get_env_bytes("PATH").substr(0, odd.native().size() + 1), odd.native() + ":");
  EXPECT_EQ(find_tool(u"only-odd-kvl"), odd / "only-odd-kvl");
  std::string out;
  int code = -1;
  ASSERT_TRUE(run_capture(find_tool(u"sh"), {u"-c", u"printf %s \"$PATH\""}, &out, &code, 20000));
  EXPECT_EQ(out.substr(0, odd.native().size() + 1), odd.native() + ":");
}

TEST_F(ToolPathEnv, CachedListStaysUntilRefresh) {
  use_path({tmp / "later", "/usr/bin", "/bin"});
  put_tool(tmp / "later" / "fresh-tool");  // the folder appears after the list was built
  EXPECT_EQ(find_tool(u"fresh-tool"), u"");
  refresh_tool_environment();
  EXPECT_EQ(find_tool(u"fresh-tool"), path_text(tmp / "later" / "fresh-tool"));
}

TEST_F(ToolPathEnv, ChildAfterRefreshSeesTheNewPathAndPythonUtf8) {
  put_tool(tmp / "b" / "showenv", "#!/bin/sh\necho \"$PATH\"\necho \"$PYTHONUTF8\"\n");
  set_env(u"PATH", u"/nonexistent-kvl:" + path_text(tmp / "b") + u":/usr/bin");
  refresh_tool_environment();
  fs::create_directories(tmp / "a");
  set_env(u"PATH", path_text(tmp / "a") + u":" + path_text(tmp / "b") + u":/usr/bin");
  refresh_tool_environment();
  // The launcher's own PATH changes again without a refresh: children keep the cached list.
  set_env(u"PATH", u"/elsewhere-kvl");

  std::string out;
  int code = -1;
  ASSERT_TRUE(run_capture(find_tool(u"showenv"), {}, &out, &code, 20000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, wide_to_utf8(path_text(tmp / "a") + u":" + path_text(tmp / "b")) + ":/usr/bin\n1\n");
}

TEST(ToolPathEnvironment, ReplacesPathAndSetsPythonUtf8AndGitPromptOnce) {
  refresh_tool_environment();
  const std::vector<std::string> env = tool_environment(
      {"HOME=/root", "PATH=/old", "PYTHONUTF8=0", "GIT_TERMINAL_PROMPT=1", "PATHEXT=x", "PYTHONUTF8X=1"});
  const std::string path = "PATH=" + tool_path();
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/root", "PATHEXT=x", "PYTHONUTF8X=1", path, "PYTHONUTF8=1",
                                           "GIT_TERMINAL_PROMPT=0"}));
}

TEST(ToolPathSdl2, PrefixSearch) {
  ProjectTempDir tmp;
  const fs::path tools = tmp / "tools";
  const fs::path per_user = tmp / "dolforge";
  put_file(per_user / "sdl2-2.30" / "SDL2Config.cmake", "");  // lower case: not taken
  EXPECT_EQ(find_sdl2_prefix(tools, per_user), fs::path());
  put_file(per_user / "SDL2-2.30" / "lib" / "cmake" / "SDL2" / "SDL2Config.cmake", "");
  EXPECT_EQ(find_sdl2_prefix(tools, per_user), per_user / "SDL2-2.30");  // the candidate, not the inner folder
  put_file(tools / "sdl2" / "SDL2Config.cmake", "");
  EXPECT_EQ(find_sdl2_prefix(tools, per_user), tools / "sdl2");
  EXPECT_EQ(find_sdl2_prefix(tmp / "none", fs::path()), fs::path());
}

class ToolCheckRows : public ToolPathEnv {};

TEST_F(ToolCheckRows, RowsFromStandIns) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* compiler;  // file expected in the compiler row, "" for none
    const char* python;
  };
  const Case cases[] = {
      {"g++ wins over cl", {"g++", "cl", "python", "python3"}, "g++", "python"},
      {"clang++ over cl", {"clang++", "cl"}, "clang++", ""},
      {"cl last", {"cl", "python3"}, "cl", "python3"},
      {"nothing", {}, "", ""},
  };
  for (const Case& c : cases) {
    ProjectTempDir dir;
    for (const char* f : c.files) put_tool(dir / f);
    fs::create_directories(dir / "cmake");  // a folder named like the tool does not count
    use_path({dir.path()});
    const std::vector<ToolCheck> rows = check_tools();
    ASSERT_EQ(rows.size(), 5u);
    const char16_t* names[] = {u"cmake", u"ninja", u"compiler", u"python", u"nodtool"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(rows[i].name, names[i]);
      EXPECT_EQ(rows[i].required, i < 4);
      EXPECT_FALSE(rows[i].hint.empty());
    }
    EXPECT_EQ(rows[0].path, u"") << c.name;
    EXPECT_EQ(rows[2].path, *c.compiler ? path_text(dir / c.compiler) : u"") << c.name;
    EXPECT_EQ(rows[3].path, *c.python ? path_text(dir / c.python) : u"") << c.name;
    EXPECT_EQ(rows[4].path, u"") << c.name;
  }
  EXPECT_EQ(check_tools()[0].hint, u"sudo apt install cmake");
}

}  // namespace
}  // namespace kvl
