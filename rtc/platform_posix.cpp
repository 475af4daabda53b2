/*
 * Implements the platform layer on BSD sockets: an Address is turned into a sockaddr, the system
 * call is made, and errno is folded into the few return codes callers test. Opened and connected
 * sockets are already non-blocking when they are handed out, so callers wait in poll() and then
 * send or receive. The only state is the file descriptor, which belongs to the caller until
 * closeSocket(). Error text is written through the optional pointer only when a whole call fails,
 * not for each address tried.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "rtc/platform.h"

namespace rtc::sys {

bool startSockets() { return true; }

// Returns the size of the family's own structure, not of sockaddr_storage, because bind, connect
// and sendto take that length. Any family other than 6 is written as IPv4.
static socklen_t toSockaddr(const Address& a, sockaddr_storage& ss) {
  std::memset(&ss, 0, sizeof ss);
  if (a.family == 6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.port);
    std::memcpy(&s6->sin6_addr, a.ip.data(), 16);
    return sizeof(sockaddr_in6);
  }
  auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
  s4->sin_family = AF_INET;
  s4->sin_port = htons(a.port);
  std::memcpy(&s4->sin_addr, a.ip.data(), 4);
  return sizeof(sockaddr_in);
}

// A family other than IPv4 or IPv6 leaves the Address default-constructed, which is why resolve()
// tests valid() on the result.
static Address fromSockaddr(const sockaddr* sa) {
  Address a;
  if (sa->sa_family == AF_INET) {
    auto* s4 = reinterpret_cast<const sockaddr_in*>(sa);
    a.family = 4;
    std::memcpy(a.ip.data(), &s4->sin_addr, 4);
    a.port = ntohs(s4->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    a.family = 6;
    std::memcpy(a.ip.data(), &s6->sin6_addr, 16);
    a.port = ntohs(s6->sin6_port);
  }
  return a;
}

// Reads the current flags first so that adding O_NONBLOCK keeps the others.
static void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

Socket udpOpen(const Address& bindTo, std::string* error) {
  int fd = ::socket(bindTo.family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return kNoSocket;
  }
  sockaddr_storage ss;
  socklen_t len = toSockaddr(bindTo, ss);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  // Asks for 1 MiB (1 << 20) each way so that bursts can queue between polls. The kernel may grant
  // less, and the socket is usable either way, so the results are not checked.
  int buf = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  setNonBlocking(fd);
  return fd;
}

int udpSend(Socket s, const Address& to, const uint8_t* data, size_t size) {
  sockaddr_storage ss;
  socklen_t len = toSockaddr(to, ss);
  return int(::sendto(int(s), data, size, 0, reinterpret_cast<sockaddr*>(&ss), len));
}

int udpReceive(Socket s, uint8_t* buf, size_t cap, Address* from) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  ssize_t n = ::recvfrom(int(s), buf, cap, 0, reinterpret_cast<sockaddr*>(&ss), &len);
  // An empty datagram returns 0, so 0 does not mean closed here as it does for TCP.
  if (n < 0) return -1;
  if (from) *from = fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
  return int(n);
}

// After a bind to port 0 this is how the port picked by the kernel becomes known.
Address localAddress(Socket s) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getsockname(int(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
}

Socket tcpConnect(const std::vector<Address>& addrs, int timeoutMs, std::string* error) {
  // One deadline covers the whole list: with 5000 ms and a first address that takes 3000 ms to
  // fail, the second has 2000 ms left.
  int64_t deadline = ivra::steadyMs() + timeoutMs;
  std::string last = "no address";
  for (const auto& a : addrs) {
    int fd = ::socket(a.family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) { last = std::strerror(errno); continue; }
    setNonBlocking(fd);
    sockaddr_storage ss;
    socklen_t len = toSockaddr(a, ss);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error rules out this
    // address at once.
    if (rc != 0 && errno != EINPROGRESS) { last = std::strerror(errno); ::close(fd); continue; }
    if (rc != 0) {
      int left = int(deadline - ivra::steadyMs());
      pollfd p{fd, POLLOUT, 0};
      rc = left > 0 ? ::poll(&p, 1, left) : 0;
      if (rc <= 0) { last = "connect timed out"; ::close(fd); if (ivra::steadyMs() >= deadline) break; continue; }
      // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded, so
      // skipping this check would hand out refused connections.
      int err = 0;
      socklen_t el = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
      if (err != 0) { last = std::strerror(err); ::close(fd); continue; }
    }
    // Turns off Nagle's algorithm, so small messages do not wait for earlier data to be
    // acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  if (error) *error = last;
  return kNoSocket;
}

int tcpSend(Socket s, const uint8_t* data, size_t size) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
  // ends the process by default.
  ssize_t n = ::send(int(s), data, size, MSG_NOSIGNAL);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
  return int(n);
}

int tcpReceive(Socket s, uint8_t* buf, size_t cap) {
  ssize_t n = ::recv(int(s), buf, cap, 0);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
  return int(n);
}

void closeSocket(Socket s) {
  if (s != kNoSocket) ::close(int(s));
}

std::vector<Address> resolve(const std::string& host, uint16_t port, std::string* error) {
  std::vector<Address> out;
  if (auto a = Address::parseIp(host, port)) return {*a};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    if (error) *error = gai_strerror(rc);
    return out;
  }
  for (auto* p = res; p; p = p->ai_next) {
    Address a = fromSockaddr(p->ai_addr);
    if (!a.valid()) continue;
    // No service name was passed to getaddrinfo, so the port is filled in here, before the
    // comparison with earlier entries.
    a.port = port;
    // With no socket type in the hints, the same address can come back once for each type.
    bool dup = false;
    for (auto& o : out) dup = dup || o == a;
    if (!dup) out.push_back(a);
  }
  freeaddrinfo(res);
  // Family 4 sorts before 6; a stable sort keeps the resolver's own preference within each family.
  std::stable_sort(out.begin(), out.end(), [](const Address& x, const Address& y) { return x.family < y.family; });
  return out;
}

std::vector<Address> interfaceAddresses(bool includeLoopback) {
  std::vector<Address> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (auto* p = list; p; p = p->ifa_next) {
    // ifa_addr can be null for an interface without an address, so it is tested before it is read.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
    Address a = fromSockaddr(p->ifa_addr);
    if (a.isLoopback() && !includeLoopback) continue;
    out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

int poll(std::vector<PollItem>& items, int timeoutMs) {
  std::vector<pollfd> fds(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // The system poll ignores negative descriptors, so an item holding kNoSocket just stays not
    // ready.
    fds[i].fd = int(items[i].socket);
    fds[i].events = short((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
  }
  int rc = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
  for (size_t i = 0; i < items.size(); ++i) {
    // A hang-up counts as readable so that the caller goes on to receive and sees the close there.
    items[i].readable = rc > 0 && (fds[i].revents & (POLLIN | POLLHUP));
    items[i].writable = rc > 0 && (fds[i].revents & POLLOUT);
    items[i].failed = rc > 0 && (fds[i].revents & (POLLERR | POLLNVAL));
  }
  // A signal that interrupts the wait looks like a timeout: 0 is returned and all the flags are
  // false.
  return rc < 0 && errno == EINTR ? 0 : rc;
}

}  // namespace rtc::sys
