/*
 * Checks kvl::MainQueue. run_all runs posted callbacks in posting order, and a callback posted
 * during a drain waits for the next run_all. The wake callback fires only when a post finds the
 * list empty. Posts from several threads each keep their own order while another thread drains.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/main_queue.h"

namespace {

TEST(MainQueue, RunsInPostingOrderAndDefersWhatIsPostedWhileRunning) {
  kvl::MainQueue queue;
  std::vector<int> ran;
  queue.run_all();  // empty: nothing happens
  queue.post([&] { ran.push_back(1); });
  queue.post([&] {
    ran.push_back(2);
    // This post arrives after run_all has taken its batch, so 3 shows up only after the second
    // drain.
    queue.post([&] { ran.push_back(3); });
  });
  queue.run_all();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  queue.run_all();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, WakesOnlyWhenTheListStopsBeingEmpty) {
  kvl::MainQueue queue;
  int ran = 0;
  queue.post([&] { ++ran; });  // before any wake-up is installed: still runs
  std::atomic<int> wakes{0};
  queue.set_wake([&] { ++wakes; });
  queue.run_all();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(wakes, 0);
  // A thousand posts onto an empty list count as one wake, because only the first finds it empty.
  for (int i = 0; i < 1000; ++i) queue.post([&] { ++ran; });
  EXPECT_EQ(wakes, 1);
  queue.run_all();
  EXPECT_EQ(ran, 1001);
  queue.post([&] { ++ran; });
  EXPECT_EQ(wakes, 2);
  queue.run_all();
}

TEST(MainQueue, ManyThreadsPostEachInItsOwnOrder) {
  kvl::MainQueue queue;
  std::atomic<int> wakes{0};
  queue.set_wake([&] { ++wakes; });
  constexpr int kThreads = 4, kPosts = 5000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kPosts; ++i) queue.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  go = true;
  size_t total = 0;
  // Loops until every callback has run, since a drain can come before some of the posts.
  while (total < size_t(kThreads) * kPosts) {
    queue.run_all();  // the UI side drains while the posts go on
    total = 0;
    for (const auto& s : seen) total += s.size();
  }
  for (auto& th : threads) th.join();
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(s[i], i);
  }
  EXPECT_GE(wakes, 1);
}

}  // namespace
