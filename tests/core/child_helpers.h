// Shared by the process, job and game tests: the test child's path, waiting
// with a deadline, and telling whether a process has ended and whose child it is.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/text.h"

namespace kvl_test {

inline std::u16string child_path() { return kvl::utf8_to_wide(KVL_TEST_CHILD); }

// How long a cancel, kill or time limit may take to end a tree. The children
// these bounds watch would otherwise sleep for a minute, so a tree that is
// never ended still fails; the room is for sanitizer builds on a busy
// two-core machine, where a thread can wait its turn for a second or more.
constexpr std::chrono::milliseconds kPromptly{5000};

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Gone or a zombie: either way it runs no more.
inline bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// The parent's pid, or 0 when the process is gone.
inline int parent_pid(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 4 < text.size() ? std::atoi(text.c_str() + close + 4) : 0;  // ") S PPID"
}

// The pid from a "grandchild PID" line of the test child.
inline int grandchild_pid(const std::u16string& line) {
  std::string text = kvl::wide_to_utf8(line);
  if (text.rfind("grandchild ", 0) != 0) return 0;
  return std::atoi(text.c_str() + 11);
}

}  // namespace kvl_test
