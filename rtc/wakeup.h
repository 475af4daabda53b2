// Wakes a thread that waits in ivra::poll: a loopback UDP socket that sends to itself.
#pragma once

#include "base/socket.h"
#include "rtc/address.h"

namespace rtc {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  void signal();
  void drain();
  ivra::Socket socket() const { return sock_; }

 private:
  ivra::Socket sock_ = ivra::kNoSocket;
  Address self_;
};

}  // namespace rtc
