#include "project/disc_retry.h"

#include "core/text.h"
#include "tests/project/project_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Which errors are retried, for renames and removals alike: the errno values
// of a file held by another program, and not the errno values that happen to
// share a number with the Windows codes for a held file. A permission error
// is no held file: it is said as such and never waited out; a removal tries
// once more at once, after giving the owner back the rights on the tree.
TEST(DiscRetry, RetriesOnlyTheErrorsOfAHeldFile) {
  const struct {
    const char* what;
    std::error_code error;
    bool retried;
    bool permission;
  } cases[] = {
      {"EBUSY", std::make_error_code(std::errc::device_or_resource_busy), true, false},
      {"ETXTBSY", std::make_error_code(std::errc::text_file_busy), true, false},
      {"EACCES", std::make_error_code(std::errc::permission_denied), false, true},
      {"EPERM", std::make_error_code(std::errc::operation_not_permitted), false, true},
      {"EROFS", std::make_error_code(std::errc::read_only_file_system), false, true},
      {"EBUSY in the system category", std::error_code(EBUSY, std::system_category()), true, false},
      {"EIO (5)", std::error_code(EIO, std::system_category()), false, false},
      {"EPIPE (32)", std::error_code(EPIPE, std::system_category()), false, false},
      {"EDOM (33)", std::error_code(EDOM, std::generic_category()), false, false},
      {"EXDEV", std::make_error_code(std::errc::cross_device_link), false, false},
      {"ENOTEMPTY", std::make_error_code(std::errc::directory_not_empty), false, false},
  };
  test::ProjectTempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int renames = 0, removals = 0, pauses = 0;
    RetryFileOps ops;
    ops.rename = [&](const fs::path&, const fs::path&) { return ++renames, c.error; };
    ops.remove_all = [&](const fs::path&) { return ++removals, c.error; };
    ops.sleep = [&](std::chrono::milliseconds ms) {
      EXPECT_EQ(ms.count(), 200);
      ++pauses;
    };
    set_retry_file_ops(&ops);
    std::u16string error;
    bool permission = !c.permission;
    EXPECT_FALSE(rename_with_retry(tmp.path() / "a", tmp.path() / "b", &error, &permission));
    EXPECT_EQ(error, utf8_to_wide(c.error.message()));
    EXPECT_EQ(permission, c.permission);
    EXPECT_EQ(renames, c.retried ? 20 : 1);
    error.clear();
    permission = !c.permission;
    EXPECT_FALSE(remove_all_with_retry(tmp.path() / "a", &error, &permission));
    EXPECT_EQ(error, utf8_to_wide(c.error.message()));
    EXPECT_EQ(permission, c.permission);
    EXPECT_EQ(removals, c.retried ? 20 : 2);
    EXPECT_EQ(pauses, c.retried ? 2 * 19 : 0);
    set_retry_file_ops(nullptr);
  }
}

// The owner took every right away below the folder, the folder's own
// included: the removal gives them back, going into each folder only once
// it may, and then the tree goes.
TEST(DiscRetry, RemovalGivesTheOwnerBackEveryRightItNeeds) {
  test::ProjectTempDir tmp;
  const fs::path root = tmp.path() / "disc.old";
  test::put_file(root / "sys" / "main.dol", "dol");
  test::put_file(root / "files" / "closed" / "a.bin", "a");
  fs::create_symlink("/", root / "files" / "link");
  fs::permissions(root / "files" / "closed" / "a.bin", fs::perms::none);
  fs::permissions(root / "files" / "closed", fs::perms::none);
  fs::permissions(root / "sys" / "main.dol", fs::perms::owner_read);
  fs::permissions(root / "sys", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  int removals = 0;
  RetryFileOps ops;
  ops.remove_all = [&](const fs::path& p) {
    ++removals;
    if (test::owner_removal_refused(p)) return std::make_error_code(std::errc::permission_denied);
    std::error_code ec;
    fs::remove_all(p, ec);
    return ec;
  };
  ops.sleep = [](std::chrono::milliseconds) { ADD_FAILURE() << "a permission error is not waited out"; };
  set_retry_file_ops(&ops);
  std::u16string error;
  EXPECT_TRUE(remove_all_with_retry(root, &error)) << wide_to_utf8(error);
  set_retry_file_ops(nullptr);
  EXPECT_EQ(removals, 2);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::exists("/"));
}

}  // namespace
}  // namespace kvl
