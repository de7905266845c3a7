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
// share a number with the Windows codes for a held file.
TEST(DiscRetry, RetriesOnlyTheErrorsOfAHeldFile) {
  const struct {
    const char* what;
    std::error_code error;
    bool retried;
  } cases[] = {
      {"EBUSY", std::make_error_code(std::errc::device_or_resource_busy), true},
      {"ETXTBSY", std::make_error_code(std::errc::text_file_busy), true},
      {"EACCES", std::make_error_code(std::errc::permission_denied), true},
      {"EPERM", std::make_error_code(std::errc::operation_not_permitted), true},
      {"EBUSY in the system category", std::error_code(EBUSY, std::system_category()), true},
      {"EIO (5)", std::error_code(EIO, std::system_category()), false},
      {"EPIPE (32)", std::error_code(EPIPE, std::system_category()), false},
      {"EDOM (33)", std::error_code(EDOM, std::generic_category()), false},
      {"EXDEV", std::make_error_code(std::errc::cross_device_link), false},
      {"ENOTEMPTY", std::make_error_code(std::errc::directory_not_empty), false},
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
    EXPECT_FALSE(rename_with_retry(tmp.path() / "a", tmp.path() / "b", &error));
    EXPECT_EQ(error, utf8_to_wide(c.error.message()));
    EXPECT_EQ(renames, c.retried ? 20 : 1);
    error.clear();
    EXPECT_FALSE(remove_all_with_retry(tmp.path() / "a", &error));
    EXPECT_EQ(error, utf8_to_wide(c.error.message()));
    EXPECT_EQ(removals, c.retried ? 20 : 1);
    EXPECT_EQ(pauses, c.retried ? 2 * 19 : 0);
    set_retry_file_ops(nullptr);
  }
}

}  // namespace
}  // namespace kvl
