/*
 * Runs source_tasks and the git queries against real repositories. SetUp makes a seed repository
 * with one commit tagged v1.0, a bare origin cloned from it, and a checkout cloned from origin,
 * all in one temp folder. advance_origin pushes a second commit so the checkout falls behind.
 * run_update runs the tasks into a log file and returns the exit status with the log text, which
 * the tests match exactly. Tests that change PATH, the environment or owners restore them before
 * they end.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <unistd.h>

#include "core/job.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/source_update.h"
#include "project/tool_path.h"
#include "fetch_test_util.h"
#include "project_test_util.h"

namespace kvl {
namespace {

using test::file_bytes;
using test::ProjectTempDir;
using test::put_file;

// A bare "origin" with two commits and a tag, and a clone of it; all with real git.
class SourceUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // NoGitAnywhere shows this call is what makes tool lookups see the current PATH.
    refresh_tool_environment();
    git_ = find_tool(u"git");
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_FALSE(git_.empty()) << "git is needed for these tests";
    fs::create_directories(tmp / "seed");
    // Naming the branch main lets advance_origin push main whatever the machine's default branch
    // name.
    git(tmp / "seed", {u"init", u"-q", u"-b", u"main"});
    commit(tmp / "seed", "a.txt", "one\n", u"first");
    git(tmp / "seed", {u"tag", u"v1.0"});
    // The origin is bare because git refuses, by default, a push into the checked-out branch of a
    // non-bare repository.
    git(tmp.path(), {u"clone", u"-q", u"--bare", path_text(tmp / "seed"), path_text(origin)});
    git(tmp.path(), {u"clone", u"-q", path_text(origin), path_text(checkout)});
  }

  std::string git(const fs::path& dir, std::vector<std::u16string> args, int* code = nullptr) {
    // Every call gets a user name and email, so commits work on a machine with no git identity.
    args.insert(args.begin(), {u"-C", path_text(dir), u"-c", u"user.name=Test", u"-c", u"user.email=t@example.com"});
    std::string out;
    int exit = -1;
    EXPECT_TRUE(run_capture(git_, args, &out, &exit, 30000));
    // When the caller asks for the code it gets it back; otherwise a nonzero exit fails the test
    // and names the command.
    if (code) {
      *code = exit;
    } else {
      EXPECT_EQ(exit, 0) << wide_to_utf8(join(args, u" "));
    }
    return out;
  }

  void commit(const fs::path& dir, const std::string& file, const std::string& text, const std::u16string& message) {
    put_file(dir / file, text);
    git(dir, {u"add", u"."});
    git(dir, {u"commit", u"-q", u"-m", message});
  }

  // A new commit in origin, pushed from the seed repository.
  void advance_origin() {
    commit(tmp / "seed", "b.txt", "two\n", u"second");
    git(tmp / "seed", {u"push", u"-q", path_text(origin), u"main"});
  }

  std::pair<int, std::string> run_update(const fs::path& folder) {
    const fs::path log = tmp / "update.log";
    const int status = run_tasks_to_log(source_tasks(folder), log);
    return {status, file_bytes(log)};
  }

  ProjectTempDir tmp;
  fs::path origin = tmp / "origin.git";
  fs::path checkout = tmp / "checkout";
  fs::path git_;
};

TEST_F(SourceUpdate, CleanCheckoutIsPulled) {
  advance_origin();
  auto [status, log] = run_update(checkout);
  EXPECT_EQ(status, 0) << log;
  const std::string folder = wide_to_utf8(path_text(checkout));
  // rfind with position 0 tests that the log starts with this text: the describe line, then the
  // pull command echoed after "$ ".
  EXPECT_EQ(log.rfind("Checking the project folder\xE2\x80\xA6\n[project] at v1.0\n"
                      "Updating the game source\xE2\x80\xA6\n$ git -C " +
                          folder + " pull --ff-only --tags --prune\n",
                      0),
            0u)
      << log;
  EXPECT_EQ(file_bytes(checkout / "b.txt"), "two\n");
}

TEST_F(SourceUpdate, NotACheckout) {
  ProjectTempDir plain;
  auto [status, log] = run_update(plain.path());
  EXPECT_EQ(status, 1);
  // git's own message follows the "not a git checkout" line, and the update step never starts.
  EXPECT_NE(log.find("[project] " + wide_to_utf8(path_text(plain.path())) + " is not a git checkout\n"
                     "[project] git says: fatal: not a git repository"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Updating the game source"), std::string::npos);
}

// git refuses a checkout that another user owns; the log used to say only
// that the folder is no checkout, now git's own reason follows.
TEST_F(SourceUpdate, GitsOwnReasonFollowsWhenItRefusesTheFolder) {
  test::EnvGuard env;
  // With no global or system config, no safe.directory entry can exempt the checkout, so git's
  // ownership check applies.
  env.set("GIT_CONFIG_GLOBAL", "/dev/null");   // no safe.directory of the machine's user
  env.set("GIT_CONFIG_NOSYSTEM", "1");
  // Giving the folder to another owner needs root; otherwise the test is skipped. lchown does not
  // follow links, so each entry is changed itself.
  if (::lchown(checkout.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "changing the owner needs root";
  for (const auto& entry : fs::recursive_directory_iterator(checkout))
    ASSERT_EQ(::lchown(entry.path().c_str(), 4242, 4242), 0);
  const std::string folder = wide_to_utf8(path_text(checkout));
  auto [status, log] = run_update(checkout);
  EXPECT_EQ(status, 1);
  EXPECT_NE(log.find("[project] " + folder + " is not a git checkout\n[project] git says: fatal: detected dubious "
                     "ownership in repository at '" + folder + "'\n"),
            std::string::npos)
      << log;
  std::u16string reason;
  EXPECT_FALSE(is_git_checkout(checkout, &reason));
  EXPECT_EQ(reason.rfind(u"fatal: detected dubious ownership", 0), 0u);
  // origin keeps its owner, and a successful check leaves reason empty.
  EXPECT_TRUE(is_git_checkout(origin, &reason));   // still ours
  EXPECT_EQ(reason, u"");
}

// A git without the execute permission earlier on PATH hides nothing: the
// update runs with the real one, as the shell would.
TEST_F(SourceUpdate, AGitThatCannotRunDoesNotHideTheRealOne) {
  ProjectTempDir early;
  put_file(early / "git", "#!/bin/sh\necho not git\n");
  // The permissions give no execute bit to anyone, so the script cannot run.
  fs::permissions(early / "git", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
  const fs::path real = git_.parent_path();
  test::ToolPathScope path({early.path(), real});
  // find_git passes over the script it cannot run and picks the real git later on PATH.
  EXPECT_EQ(find_git(), real / "git");
  auto [status, log] = run_update(checkout);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("[project] at v1.0\n"), std::string::npos) << log;
}

TEST_F(SourceUpdate, UncommittedChangesStopTheUpdate) {
  // An untracked file alone is enough to count as uncommitted.
  put_file(checkout / "untracked.txt", "anything counts\n");
  auto [status, log] = run_update(checkout);
  EXPECT_EQ(status, 1);
  EXPECT_NE(log.find("[project] the project folder has uncommitted changes; commit or stash them first\n"),
            std::string::npos)
      << log;
  std::u16string error;
  EXPECT_FALSE(git_tree_clean(checkout, &error));
  // The same message comes back through error, without the "[project]" prefix the log adds.
  EXPECT_EQ(error, u"the project folder has uncommitted changes; commit or stash them first");
}

TEST_F(SourceUpdate, FailedPullGivesGitsExitCode) {
  advance_origin();
  // A local commit on top of the diverged origin makes the fast-forward-only pull fail.
  commit(checkout, "mine.txt", "diverged\n", u"local");  // no fast-forward possible now
  auto [status, log] = run_update(checkout);
  EXPECT_NE(status, 0);
  // The status must be git's own failure code, not 127, which NoGitAnywhere shows stands for git
  // not found, nor 130.
  EXPECT_NE(status, 127);
  EXPECT_NE(status, 130);
  EXPECT_NE(log.find("$ git -C "), std::string::npos) << log;
}

TEST_F(SourceUpdate, NoGitAnywhere) {
  const std::u16string saved = get_env(u"PATH");
  ProjectTempDir empty;
  // PATH points at an empty folder so no git can be found. The saved value is put back, with a
  // refresh, right after the update and before its results are checked.
  set_env(u"PATH", path_text(empty.path()));
  refresh_tool_environment();
  EXPECT_EQ(find_git(), u"");
  int code = 0;
  EXPECT_EQ(run_git(checkout, {u"status"}, &code), u"");
  // run_git without git gives empty output and -1 as the code.
  EXPECT_EQ(code, -1);
  auto [status, log] = run_update(checkout);
  set_env(u"PATH", saved);
  refresh_tool_environment();
  EXPECT_EQ(status, 127);
  // The whole log: only the check step, the not-found line and a progress line; no update step
  // follows.
  EXPECT_EQ(log,
            "Checking the project folder\xE2\x80\xA6\n"
            "[project] git was not found, so the source cannot be updated\n"
            "[launcher] 0%\n\n");
}

// A repository with no commits is still a checkout, but describe gives nothing, so the log line
// ends after "at ".
TEST_F(SourceUpdate, DescribeOfAnEmptyRepositoryIsEmpty) {
  ProjectTempDir fresh;
  git(fresh.path(), {u"init", u"-q"});
  EXPECT_TRUE(is_git_checkout(fresh.path()));
  EXPECT_EQ(git_describe(fresh.path()), u"");
  auto [status, log] = run_update(fresh.path());
  EXPECT_NE(log.find("[project] at \n"), std::string::npos) << log;
  EXPECT_FALSE(is_git_checkout(fs::path()));
  EXPECT_EQ(git_describe(fs::path()), u"");
}

TEST_F(SourceUpdate, QueriesOnAClone) {
  EXPECT_TRUE(is_git_checkout(checkout));
  EXPECT_TRUE(git_tree_clean(checkout));
  EXPECT_EQ(git_describe(checkout), u"v1.0");
  put_file(checkout / "a.txt", "changed\n");
  // A changed tracked file makes describe add -dirty.
  EXPECT_EQ(git_describe(checkout), u"v1.0-dirty");
}

TEST_F(SourceUpdate, IsBehind) {
  advance_origin();
  git(checkout, {u"fetch", u"-q"});
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // A ref that HEAD contains is not behind; the fetched origin/main, one commit ahead, is.
  EXPECT_FALSE(source_is_behind(checkout, u"v1.0", 0));          // contained in HEAD
  EXPECT_TRUE(source_is_behind(checkout, u"origin/main", 0));    // not contained
  // An unknown ref falls to the commit-time test.
  EXPECT_TRUE(source_is_behind(checkout, u"no-such-ref", now + 3600));
  EXPECT_FALSE(source_is_behind(checkout, u"no-such-ref", 0));
  EXPECT_FALSE(source_is_behind(checkout, u"", now - 365 * 24 * 3600));
  EXPECT_TRUE(source_is_behind(checkout, u"", now + 3600));
  EXPECT_FALSE(source_is_behind(fs::path(), u"", now + 3600));
}

}  // namespace
}  // namespace kvl
