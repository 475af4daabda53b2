// The program's one socket layer over BSD sockets (socket_posix.cpp) and Winsock
// (socket_win32.cpp): name resolution, TCP in blocking or non-blocking use, UDP, interface
// addresses and waiting on several sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/socket_address.h"

namespace ivra {

using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// Results of a send or receive besides a byte count. On a blocking socket whose time-out passed
// the system gives either.
inline constexpr int kSocketFailed = -1;
inline constexpr int kWouldBlock = -2;  // a non-blocking socket can move nothing now

// Starts the socket library once per process (Winsock 2.2; on POSIX a write to a connection the
// peer closed then fails instead of ending the process); false when it cannot be started. The
// calls below that open sockets start it themselves.
bool startSockets();

// Host name or numeric text to its addresses with the port, IPv4 ones first; a numeric text is not
// looked up. Empty, with *error set, when there is none.
std::vector<SocketAddress> resolve(const std::string& host, uint16_t port, std::string* error);
// IPv4 addresses first, then the others, each group in the given order, without repeats.
std::vector<SocketAddress> ipv4First(const std::vector<SocketAddress>& addrs);

// TCP: connects to the first address that accepts within timeoutMs in all. The socket is
// non-blocking with TCP_NODELAY; kNoSocket with *error when none accepted.
Socket tcpConnect(const std::vector<SocketAddress>& addrs, int timeoutMs, std::string* error);
// Bytes moved (fewer than asked is possible), 0 when the peer closed (receive), kSocketFailed or
// kWouldBlock.
int tcpSend(Socket s, const uint8_t* data, size_t size);
int tcpReceive(Socket s, uint8_t* buf, size_t cap);

// Switches a socket to blocking use, each send and receive then waiting at most ioTimeoutMs.
bool setBlocking(Socket s, int ioTimeoutMs);

// UDP, non-blocking; bindTo may have port 0.
Socket udpOpen(const SocketAddress& bindTo, std::string* error);
// Bytes sent, or kSocketFailed.
int udpSend(Socket s, const SocketAddress& to, const uint8_t* data, size_t size);
// Bytes received; kSocketFailed when nothing is waiting or on error.
int udpReceive(Socket s, uint8_t* buf, size_t cap, SocketAddress* from);
SocketAddress localAddress(Socket s);

// IPv4 addresses of the interfaces that are up (loopback included when includeLoopback).
std::vector<SocketAddress> interfaceAddresses(bool includeLoopback);

struct PollItem {
  Socket socket = kNoSocket;
  bool wantRead = true, wantWrite = false;
  bool readable = false, writable = false, failed = false;
};
// Waits up to timeoutMs (-1: no limit) for any item; the number that became ready, -1 on error.
int poll(std::vector<PollItem>& items, int timeoutMs);
// True when a read would not wait: data, the peer's close or an error.
bool readableNow(Socket s);

void closeSocket(Socket s);

// Owns one socket and closes it.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(Socket s) : s_(s) {}
  ~UniqueSocket() { closeSocket(s_); }
  UniqueSocket(UniqueSocket&& o) noexcept : s_(o.release()) {}
  UniqueSocket& operator=(UniqueSocket&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;

  Socket get() const { return s_; }
  explicit operator bool() const { return s_ != kNoSocket; }
  Socket release() {
    Socket s = s_;
    s_ = kNoSocket;
    return s;
  }
  void reset(Socket s = kNoSocket) {
    closeSocket(s_);
    s_ = s;
  }

 private:
  Socket s_ = kNoSocket;
};

}  // namespace ivra
