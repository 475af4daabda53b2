// BSD sockets face of the socket layer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/socket.h"

namespace ivra {

namespace {

socklen_t toSockaddr(const SocketAddress& a, sockaddr_storage& ss) {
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

// A family other than IPv4 and IPv6 gives an unset address, which ipv4First later drops.
SocketAddress fromSockaddr(const sockaddr* sa) {
  SocketAddress a;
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

// Reads the flags first, so that the others stay as they are.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

}  // namespace

bool startSockets() {
  // A write to a connection the peer closed must fail, not end the process (TLS writes through
  // OpenSSL cannot pass MSG_NOSIGNAL).
  static const bool started = [] {
    // This holds for the whole process; the static initialiser runs it once, even when several
    // threads make the first call together.
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  return started;
}

std::vector<SocketAddress> resolve(const std::string& host, uint16_t port, std::string* error) {
  startSockets();
  if (auto a = SocketAddress::parseIp(host, port)) return {*a};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  // No service is passed, so the port is filled in below. No socket type is set in hints either,
  // so one address may come back once per type; ipv4First removes the repeats.
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    if (error) *error = gai_strerror(rc);
    return {};
  }
  std::vector<SocketAddress> found;
  for (auto* p = res; p; p = p->ai_next) {
    SocketAddress a = fromSockaddr(p->ai_addr);
    a.port = port;
    found.push_back(a);
  }
  freeaddrinfo(res);
  std::vector<SocketAddress> out = ipv4First(found);
  if (out.empty() && error) *error = "no address";
  return out;
}

// Tries the addresses one after another under a single deadline: with 5000 ms, a first address
// refused after 200 ms leaves 4800 ms for the rest. On failure *error tells why the last attempt
// failed.
Socket tcpConnect(const std::vector<SocketAddress>& addrs, int timeoutMs, std::string* error) {
  startSockets();
  int64_t deadline = steadyMs() + timeoutMs;
  std::string last = "no address";
  for (const auto& a : addrs) {
    int fd = ::socket(a.family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    // Must come before connect, which would otherwise block for the system's own time-out instead
    // of returning EINPROGRESS.
    setNonBlocking(fd);
    sockaddr_storage ss;
    socklen_t len = toSockaddr(a, ss);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
    if (rc != 0 && errno != EINPROGRESS) {
      last = std::strerror(errno);
      ::close(fd);
      continue;
    }
    if (rc != 0) {
      int left = int(deadline - steadyMs());
      pollfd p{fd, POLLOUT, 0};
      // poll takes a negative time as no limit, so it is called only while time is left.
      rc = left > 0 ? ::poll(&p, 1, left) : 0;
      if (rc <= 0) {
        last = "connect timed out";
        ::close(fd);
        // With the deadline gone the remaining addresses would get no time.
        if (steadyMs() >= deadline) break;
        continue;
      }
      int err = 0;
      socklen_t el = sizeof err;
      // The socket becomes writable when the attempt ends either way; SO_ERROR tells success (0)
      // from failure.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
      if (err != 0) {
        last = std::strerror(err);
        ::close(fd);
        continue;
      }
    }
    int one = 1;
    // Small writes go out at once instead of waiting for earlier data to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  if (error) *error = last;
  return kNoSocket;
}

int tcpSend(Socket s, const uint8_t* data, size_t size) {
  ssize_t n = ::send(int(s), data, size, MSG_NOSIGNAL);
  // A blocking socket whose SO_SNDTIMEO ran out reports EAGAIN too, and so gives kWouldBlock.
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kSocketFailed;
  return int(n);
}

// cap must be above 0: a receive into an empty buffer returns 0, which reads as the peer's close.
int tcpReceive(Socket s, uint8_t* buf, size_t cap) {
  ssize_t n = ::recv(int(s), buf, cap, 0);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kSocketFailed;
  return int(n);
}

bool setBlocking(Socket s, int ioTimeoutMs) {
  int fd = int(s);
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  // 2500 ms becomes 2 s and 500000 µs. A time of 0 means no limit to the system.
  timeval tv{ioTimeoutMs / 1000, (ioTimeoutMs % 1000) * 1000};
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

Socket udpOpen(const SocketAddress& bindTo, std::string* error) {
  startSockets();
  int fd = ::socket(bindTo.family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return kNoSocket;
  }
  sockaddr_storage ss;
  socklen_t len = toSockaddr(bindTo, ss);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // errno is read before close, which may change it.
    if (error) *error = std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  // Asks for 1 MiB each way, so that bursts of datagrams fit between two reads. The system may
  // grant less, and the socket works all the same, so the results are not checked.
  int buf = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  setNonBlocking(fd);
  return fd;
}

int udpSend(Socket s, const SocketAddress& to, const uint8_t* data, size_t size) {
  sockaddr_storage ss;
  socklen_t len = toSockaddr(to, ss);
  // sendto's -1 on failure is also the value of kSocketFailed.
  return int(::sendto(int(s), data, size, 0, reinterpret_cast<sockaddr*>(&ss), len));
}

// A datagram longer than cap is cut to cap and its rest is lost. A result of 0 is an empty
// datagram, not a close. from may be null.
int udpReceive(Socket s, uint8_t* buf, size_t cap, SocketAddress* from) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  ssize_t n = ::recvfrom(int(s), buf, cap, 0, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0) return kSocketFailed;
  if (from) *from = fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
  return int(n);
}

// After a bind to port 0 this gives the port the system chose; on failure the address is unset.
SocketAddress localAddress(Socket s) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getsockname(int(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
}

std::vector<SocketAddress> interfaceAddresses(bool includeLoopback) {
  std::vector<SocketAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (auto* p = list; p; p = p->ifa_next) {
    // ifa_addr is null for an interface without an address, so it is tested before its family is
    // read.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
    SocketAddress a = fromSockaddr(p->ifa_addr);
    if (a.isLoopback() && !includeLoopback) continue;
    out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

int poll(std::vector<PollItem>& items, int timeoutMs) {
  std::vector<pollfd> fds(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // The system's poll skips negative descriptors, so an item with kNoSocket never becomes ready.
    fds[i].fd = int(items[i].socket);
    fds[i].events = short((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
  }
  int rc = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
  for (size_t i = 0; i < items.size(); ++i) {
    // POLLHUP, reported without being asked for, counts as readable: the next read then finds the
    // close.
    items[i].readable = rc > 0 && (fds[i].revents & (POLLIN | POLLHUP));
    items[i].writable = rc > 0 && (fds[i].revents & POLLOUT);
    items[i].failed = rc > 0 && (fds[i].revents & (POLLERR | POLLNVAL));
  }
  // A wait cut short by a signal counts as nothing ready, so 0 can come before timeoutMs has
  // passed.
  return rc < 0 && errno == EINTR ? 0 : rc;
}

void closeSocket(Socket s) {
  // An empty UniqueSocket passes kNoSocket here, so it must be a no-op.
  if (s != kNoSocket) ::close(int(s));
}

}  // namespace ivra
