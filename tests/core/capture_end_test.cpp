// When run_capture's run ends: when the program exits, not when the last
// process holding its output lets go; what is in the pipe by then is kept,
// and whatever the program left running in its group ends with it.
#include "core/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "child_helpers.h"
#include "core/text.h"

namespace kvl {
namespace {

using Clock = std::chrono::steady_clock;

int grandchild_in(const std::string& out) {
  const size_t start = out.rfind("grandchild ");
  if (start == std::string::npos) return 0;
  return kvl_test::grandchild_pid(utf8_to_wide(out.substr(start, out.find('\n', start) - start)));
}

TEST(CaptureEnd, RunEndsWhenTheProgramExitsAndItsLeftoversEndWithIt) {
  // The child exits at once and leaves a grandchild that holds the output
  // for 30 s; with no limit, a limit far off, and a stop flag that stays down.
  std::atomic<bool> stop{false};
  struct Case {
    int limit_ms;
    const std::atomic<bool>* stop;
  };
  for (const Case& k : {Case{0, nullptr}, Case{60000, nullptr}, Case{0, &stop}}) {
    SCOPED_TRACE(k.limit_ms);
    std::string out;
    int code = -1;
    bool timed_out = true;
    const auto begin = Clock::now();
    ASSERT_TRUE(run_capture(kvl_test::child_path(), {u"orphan", u"30"}, &out, &code, k.limit_ms, &timed_out, k.stop));
    EXPECT_LT(Clock::now() - begin, kvl_test::kPromptly);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(code, 0);
    const int grandchild = grandchild_in(out);
    ASSERT_GT(grandchild, 0) << out;
    EXPECT_EQ(out, "grandchild " + std::to_string(grandchild) + "\n");
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kvl_test::kPromptly));
  }

  // A leftover that holds no end of the pipe ends with the program too.
  std::string out;
  int code = -1;
  ASSERT_TRUE(run_capture(u"/bin/sh", {u"-c", u"sleep 30 > /dev/null 2>&1 & echo $!"}, &out, &code));
  EXPECT_EQ(code, 0);
  const int sleeper = std::atoi(out.c_str());
  ASSERT_GT(sleeper, 0) << out;
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(sleeper); }, kvl_test::kPromptly));
}

TEST(CaptureEnd, OutputWrittenBeforeTheExitIsKept) {
  // A grandchild writes most of a pipe's worth and runs on; its program
  // exits once the bytes are in the pipe. All of them count, however far
  // the reading had got when the exit was seen.
  for (const char16_t* bytes : {u"1", u"60000"}) {
    std::string out;
    int code = -1;
    bool timed_out = true;
    const auto begin = Clock::now();
    ASSERT_TRUE(run_capture(kvl_test::child_path(), {u"hand-over", bytes, u"30"}, &out, &code, 60000, &timed_out));
    EXPECT_LT(Clock::now() - begin, kvl_test::kPromptly);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(code, 0);
    const int grandchild = grandchild_in(out);
    ASSERT_GT(grandchild, 0) << out.size();
    EXPECT_EQ(out, std::string(std::size_t(std::atoi(wide_to_utf8(bytes).c_str())), 'g') + "\ngrandchild " +
                       std::to_string(grandchild) + "\n");
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kvl_test::kPromptly));
  }
}

}  // namespace
}  // namespace kvl
