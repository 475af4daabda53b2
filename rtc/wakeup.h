// Wakes a thread that waits in sys::poll: a loopback UDP socket that sends to itself.
#pragma once

#include "rtc/platform.h"

namespace rtc {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  void signal();
  void drain();
  sys::Socket socket() const { return sock_; }

 private:
  sys::Socket sock_ = sys::kNoSocket;
  Address self_;
};

}  // namespace rtc
