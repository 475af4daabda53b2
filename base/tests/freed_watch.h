// A watch over freed memory for the wipe tests. The test program replaces the global operator new
// and delete: while a watch is on, every block handed back is searched for the watched bytes
// before it is freed.
#pragma once

#include <cstddef>
#include <string_view>

namespace wipe_watch {

// True when the bytes of pattern occur anywhere in the block.
bool contains(const void* block, size_t size, const void* pattern, size_t patternSize);
template <typename Ch>
bool contains(const void* block, size_t size, std::basic_string_view<Ch> pattern) {
  return contains(block, size, pattern.data(), pattern.size() * sizeof(Ch));
}

// One watch at a time. The pattern must outlive the watch.
class FreedWatch {
 public:
  FreedWatch(const void* pattern, size_t size);
  template <typename Ch>
  explicit FreedWatch(std::basic_string_view<Ch> pattern) : FreedWatch(pattern.data(), pattern.size() * sizeof(Ch)) {}
  ~FreedWatch();
  FreedWatch(const FreedWatch&) = delete;
  FreedWatch& operator=(const FreedWatch&) = delete;

  // Blocks freed with the pattern still in them since the watch began.
  int unwiped() const;
};

}  // namespace wipe_watch
