// A table from texts to small values for the length of one snapshot parse: open addressing in one
// array, so an entry costs no allocation of its own (the snapshot's ban lists put thousands). The
// texts are views that must outlive the table; the first value put under a text stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace app {

template <class V>
class TextTable {
 public:
  explicit TextTable(size_t expected = 0) { slots_.resize(roomFor(expected)); }

  // Puts value under text unless the text is there already; true when it was put.
  bool put(std::string_view text, V value) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const uint64_t h = hash(text);
    Slot& s = slots_[probe(text, h)];
    if (s.used) return false;
    s = Slot{text, h, value, true};
    ++count_;
    return true;
  }

  // The value under text, or null.
  const V* find(std::string_view text) const {
    const Slot& s = slots_[probe(text, hash(text))];
    return s.used ? &s.value : nullptr;
  }
  bool contains(std::string_view text) const { return find(text) != nullptr; }

 private:
  struct Slot {
    std::string_view text;
    uint64_t hash = 0;
    V value{};
    bool used = false;
  };

  static size_t roomFor(size_t entries) {
    size_t room = 16;
    while (room < 2 * entries) room *= 2;
    return room;
  }
  // Eight bytes at a time, each word mixed in by a multiply and a shift.
  static uint64_t hash(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    uint64_t w = 0;
    if (n) std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
  }
  // The slot holding text, or the free slot where it would go (linear probing; never full).
  size_t probe(std::string_view text, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used || (s.hash == h && s.text == text)) return i;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.used) slots_[probe(s.text, s.hash)] = s;
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace app
