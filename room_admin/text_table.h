// A table from texts to small values for the length of one snapshot parse: open addressing in one
// array, so an entry costs no allocation of its own (the snapshot's ban lists put thousands) and a
// slot is 16 bytes beside its value. The texts are views that must outlive the table; the first
// value put under a text stays.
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
  bool put(std::string_view text, V value = V()) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    const uint32_t h = hash(text);
    Slot& s = slots_[probe(text, h)];
    if (s.hash) return false;
    s = Slot{text.data(), static_cast<uint32_t>(text.size()), h, value};
    ++count_;
    return true;
  }

  // The value under text, or null.
  const V* find(std::string_view text) const {
    const Slot& s = slots_[probe(text, hash(text))];
    return s.hash ? &s.value : nullptr;
  }
  bool contains(std::string_view text) const { return find(text) != nullptr; }

 private:
  struct Slot {
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t hash = 0;  // 0: free (a put text's hash is odd)
    [[no_unique_address]] V value{};
  };

  static size_t roomFor(size_t entries) {
    size_t room = 16;
    while (3 * room < 4 * entries) room *= 2;
    return room;
  }
  // Eight bytes at a time, each word mixed in by a multiply and a shift; never 0.
  static uint32_t hash(std::string_view text) {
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
    return static_cast<uint32_t>(h >> 32) | 1;
  }
  // The slot holding text, or the free slot where it would go (linear probing; never full).
  size_t probe(std::string_view text, uint32_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = (h >> 1) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.hash || (s.hash == h && std::string_view(s.data, s.size) == text)) return i;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.hash) slots_[probe(std::string_view(s.data, s.size), s.hash)] = s;
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// A set of texts.
struct TextTableNone {};
using TextSet = TextTable<TextTableNone>;

}  // namespace app
