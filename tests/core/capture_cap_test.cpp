// run_capture's bound on what it holds of a child's output: a child that
// floods is ended at the cap, and a run that keeps no output holds nothing.
#include "core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kvl {
namespace {

TEST(CaptureCap, FloodIsEndedAtTheCap) {
  std::string out;
  int code = 0;
  bool timed_out = true, over = false;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_capture(u"/usr/bin/yes", {u"device"}, &out, &code, 20000, &timed_out, nullptr, 1000, &over));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(over);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(out.substr(0, 14), "device\ndevice\n");

  // Exactly at the cap is still an answer.
  ASSERT_TRUE(run_capture(u"/usr/bin/head", {u"-c", u"1000", u"/dev/zero"}, &out, &code, 20000, &timed_out, nullptr,
                          1000, &over));
  EXPECT_FALSE(over);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.size(), 1000u);

  // Without an output string the child runs to its end and nothing is held.
  ASSERT_TRUE(run_capture(u"/usr/bin/head", {u"-c", u"50000000", u"/dev/zero"}, nullptr, &code, 20000, &timed_out,
                          nullptr, 1000, &over));
  EXPECT_FALSE(over);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kvl
