/*
 * Replaces the global operator new and delete so that a freed block can be searched for a pattern
 * before its memory goes back to malloc. Each allocation stores its size in a header; release
 * reads it back and counts the block if the pattern is still inside. FreedWatch turns the search
 * on and off through the shared atomics.
 */
#include "base/tests/freed_watch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wipe_watch {

namespace {

// Every block carries its size in front of it, so the unsized delete can be searched too.
constexpr size_t kHeader = alignof(std::max_align_t) < sizeof(size_t) ? sizeof(size_t) : alignof(std::max_align_t);

std::atomic<const void*> gPattern{nullptr};
std::atomic<size_t> gPatternSize{0};
std::atomic<int> gUnwiped{0};

void* allocate(size_t size) noexcept {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  return raw + kHeader;
}

void release(void* block) noexcept {
  if (!block) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
  size_t size;
  std::memcpy(&size, raw, sizeof size);
  const void* pattern = gPattern.load();
  if (pattern && contains(block, size, pattern, gPatternSize.load())) ++gUnwiped;
  std::free(raw);
}

}  // namespace

bool contains(const void* block, size_t size, const void* pattern, size_t patternSize) {
  // An empty pattern must be refused here: memcmp over zero bytes returns 0, so the loop would
  // report a match in each block.
  if (patternSize == 0 || patternSize > size) return false;
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i + patternSize <= size; ++i)
    if (std::memcmp(p + i, pattern, patternSize) == 0) return true;
  return false;
}

FreedWatch::FreedWatch(const void* pattern, size_t size) {
  gUnwiped = 0;
  gPatternSize = size;
  // Set last, because a non-null pointer turns the search on, and the count and size must be ready
  // by then.
  gPattern = pattern;
}

FreedWatch::~FreedWatch() { gPattern = nullptr; }

int FreedWatch::unwiped() const { return gUnwiped.load(); }

}  // namespace wipe_watch

void* operator new(size_t size) {
  if (void* p = wipe_watch::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return wipe_watch::allocate(size); }
void operator delete(void* block) noexcept { wipe_watch::release(block); }
void operator delete(void* block, size_t) noexcept { wipe_watch::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { wipe_watch::release(block); }
