/*
 * Keeps one reply with its store time and a separate hold-off time, both measured on the caller's
 * clock.
 */
#include "profile/profile_cache.h"

namespace app {

std::shared_ptr<const net::Reply> ProfileCache::fresh(uint64_t now) const {
  // A clock behind storedAt_ counts as stale, since the unsigned subtraction would wrap.
  if (!reply_ || now < storedAt_ || now - storedAt_ >= kProfileCacheMs) return nullptr;
  return reply_;
}

void ProfileCache::store(std::shared_ptr<const net::Reply> reply, uint64_t now) {
  if (reply && reply == reply_) return;
  reply_ = std::move(reply);
  storedAt_ = now;
}

void ProfileCache::drop(uint64_t now, bool holdOff) {
  reply_.reset();
  storedAt_ = 0;
  if (holdOff) holdOffUntil_ = now + kProfileCacheMs;
}

}  // namespace app
