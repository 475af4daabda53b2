// The room window's cache of the own profile reply: a dialog opened again within 30 s uses it
// instead of asking the server; a save drops it and holds the room's prefetch off for 30 s.
#pragma once

#include <cstdint>
#include <memory>

#include "core/net_reply.h"

namespace app {

inline constexpr uint64_t kProfileCacheMs = 30000;

class ProfileCache {
 public:
  // The cached reply while younger than 30 s, else null.
  std::shared_ptr<const net::Reply> fresh(uint64_t now) const;
  // Keeps a successful reply. Handing back the cached reply itself (a cache hit going through the
  // reply handler) keeps its original age, so a reply is never served for longer than 30 s.
  void store(std::shared_ptr<const net::Reply> reply, uint64_t now);
  // Forgets the reply; with holdOff the room's prefetch waits 30 s.
  void drop(uint64_t now, bool holdOff);
  // The room's state handler may prefetch: nothing cached and the hold-off has passed.
  bool prefetchDue(uint64_t now) const { return !reply_ && now >= holdOffUntil_; }
  uint64_t storedAt() const { return storedAt_; }

 private:
  std::shared_ptr<const net::Reply> reply_;
  uint64_t storedAt_ = 0;
  uint64_t holdOffUntil_ = 0;
};

}  // namespace app
