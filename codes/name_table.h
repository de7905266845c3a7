// Code names looked up in one flat array: the readers of code lists index
// every name of a list, tens of thousands at each reading, and a table that
// allocates a node for each name spends more on the allocator and on missed
// caches than on the names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl {

// Names (views whose text the caller keeps alive and in place) to values.
// Open addressing with linear probing, at most half full; each slot keeps the
// name's full hash, so that a probe compares texts only on a likely match.
template <typename Value>
class NameTable {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Keeps the room: a table filled again with as many names takes no new
  // memory.
  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
  }

  // Room for `count` names without growing.
  void reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // The value of `name`, or null.
  const Value* find(std::u16string_view name) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hash(name);
    for (std::size_t i = home(h);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.hash == h && slot.name == name) return &slot.value;
    }
  }
  bool contains(std::u16string_view name) const { return find(name) != nullptr; }

  // Stores name → value unless the name is there already; the stored value
  // and whether this call stored it. The pointer holds until the next insert.
  std::pair<Value*, bool> try_emplace(std::u16string_view name, Value value) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    const std::uint64_t h = hash(name);
    for (std::size_t i = home(h);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{name, h, std::move(value), true};
        ++size_;
        return {&slot.value, true};
      }
      if (slot.hash == h && slot.name == name) return {&slot.value, false};
    }
  }

 private:
  struct Slot {
    std::u16string_view name;
    std::uint64_t hash = 0;
    Value value{};
    bool used = false;
  };

  // FNV-1a over the UTF-16 units.
  static std::uint64_t hash(std::u16string_view name) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char16_t c : name) {
      h ^= c;
      h *= 0x100000001B3ull;
    }
    return h;
  }

  // The slot a hash starts at: the high bits of its Fibonacci product, which
  // spread names that differ in their last units only.
  std::size_t home(std::uint64_t h) const {
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = home(slot.hash);
      while (slots_[i].used) i = (i + 1) & (capacity - 1);
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace kvl
