// One TLS connection of the fallback transport and the pool of idle keep-alive connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/tls_client.h"

namespace net {

struct TlsConnection {
  ivra::TlsConnection tls;
  std::string key;       // host ":" port
  uint32_t lastUse = 0;  // tick of the last return to the pool

  TlsConnection() = default;
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;
  // Sends the close alert after a completed handshake, frees the session and closes the socket.
  ~TlsConnection();
};

using TlsConnectionPtr = std::unique_ptr<TlsConnection>;

// Idle connections, oldest first. Not locked itself: the transport holds its mutex around every
// call and closes what comes back in `closing` only after releasing it.
class IdlePool {
 public:
  static constexpr size_t kMaxIdle = 6;
  static constexpr uint32_t kMaxIdleMs = 3000;

  // Removes every connection idle longer than kMaxIdleMs into closing, then removes and returns the
  // first one of that key, or null.
  TlsConnectionPtr take(const std::string& key, uint32_t now, std::vector<TlsConnectionPtr>& closing);
  // Stamps and appends the connection; the oldest goes to closing when more than kMaxIdle are held.
  void keep(TlsConnectionPtr c, uint32_t now, std::vector<TlsConnectionPtr>& closing);
  std::vector<TlsConnectionPtr> takeAll();
  size_t size() const { return idle_.size(); }

 private:
  std::deque<TlsConnectionPtr> idle_;
};

}  // namespace net
