/*
 * Keeps idle connections in order of return, so the front is the one to give up first, and hands
 * unwanted ones to the caller instead of destroying them, because destruction sends a close alert.
 */
#include "core/tls_connection.h"

namespace net {

TlsConnection::~TlsConnection() { tls.sendCloseAlert(); }  // one close alert; no wait for the peer's

TlsConnectionPtr IdlePool::take(const std::string& key, uint32_t now, std::vector<TlsConnectionPtr>& closing) {
  TlsConnectionPtr found;
  for (auto it = idle_.begin(); it != idle_.end();) {
    // Unsigned subtraction survives the tick's wrap: lastUse 4294967290 and now 10 give 16 ms.
    if (uint32_t(now - (*it)->lastUse) > kMaxIdleMs) {
      closing.push_back(std::move(*it));
      it = idle_.erase(it);
    } else if (!found && (*it)->key == key) {
      found = std::move(*it);
      it = idle_.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

void IdlePool::keep(TlsConnectionPtr c, uint32_t now, std::vector<TlsConnectionPtr>& closing) {
  c->lastUse = now;
  idle_.push_back(std::move(c));
  while (idle_.size() > kMaxIdle) {
    closing.push_back(std::move(idle_.front()));
    idle_.pop_front();
  }
}

std::vector<TlsConnectionPtr> IdlePool::takeAll() {
  std::vector<TlsConnectionPtr> all;
  for (auto& c : idle_) all.push_back(std::move(c));
  idle_.clear();
  return all;
}

}  // namespace net
