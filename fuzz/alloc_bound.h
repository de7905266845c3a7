// The heap a reader may hold for one input, for targets whose reader promises
// memory tied to the size of what it reads: while an AllocBound lives, a
// sanitizer hook counts the bytes allocated and not yet freed, and aborts the
// run (leaving the input behind) the moment they pass the bound. Without
// AddressSanitizer it does nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVL_FUZZ_COUNT_HEAP 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace kvl::fuzz {

class AllocBound {
 public:
  explicit AllocBound(std::size_t bound) {
#ifdef KVL_FUZZ_COUNT_HEAP
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
    state().live = 0;
    state().bound = bound;
    state().on = true;
#else
    (void)bound;
#endif
  }
  ~AllocBound() { state().on = false; }
  AllocBound(const AllocBound&) = delete;
  AllocBound& operator=(const AllocBound&) = delete;

 private:
  struct State {
    std::size_t live = 0;
    std::size_t bound = 0;
    bool on = false;
  };
  static State& state() {
    static State s;
    return s;
  }
#ifdef KVL_FUZZ_COUNT_HEAP
  static void on_malloc(const volatile void*, std::size_t size) {
    State& s = state();
    if (!s.on) return;
    s.live += size;
    if (s.live > s.bound) {
      s.on = false;
      std::fprintf(stderr, "==AllocBound: the reader holds %zu heap bytes, over its bound of %zu\n",
                   s.live, s.bound);
      std::abort();
    }
  }
  static void on_free(const volatile void* p) {
    State& s = state();
    if (!s.on || p == nullptr) return;
    // Memory from before the bound was set may be freed under it.
    const std::size_t n = __sanitizer_get_allocated_size(const_cast<const void*>(p));
    s.live -= n < s.live ? n : s.live;
  }
#endif
};

}  // namespace kvl::fuzz
