#include "rtc/wakeup.h"

namespace rtc {

Wakeup::Wakeup() {
  sys::startSockets();
  sock_ = sys::udpOpen(Address::v4(0x7F000001, 0), nullptr);
  if (sock_ != sys::kNoSocket) self_ = sys::localAddress(sock_);
}

Wakeup::~Wakeup() { sys::closeSocket(sock_); }

void Wakeup::signal() {
  uint8_t b = 1;
  if (sock_ != sys::kNoSocket) sys::udpSend(sock_, self_, &b, 1);
}

void Wakeup::drain() {
  uint8_t buf[64];
  while (sys::udpReceive(sock_, buf, sizeof buf, nullptr) >= 0) {
  }
}

}  // namespace rtc
