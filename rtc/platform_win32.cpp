// Winsock face of the platform layer.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "rtc/platform.h"

namespace rtc::sys {

// Concurrent first callers wait in call_once until WSAStartup has finished, then read the same
// result. A failed start is remembered and not tried again.
bool startSockets() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA d;
    ok = WSAStartup(MAKEWORD(2, 2), &d) == 0;
  });
  return ok;
}

// Same conversion as on POSIX, but the length is an int because Winsock takes address lengths as
// int.
static int toSockaddr(const Address& a, sockaddr_storage& ss) {
  std::memset(&ss, 0, sizeof ss);
  if (a.family == 6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.port);
    std::memcpy(&s6->sin6_addr, a.ip.data(), 16);
    return int(sizeof(sockaddr_in6));
  }
  auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
  s4->sin_family = AF_INET;
  s4->sin_port = htons(a.port);
  std::memcpy(&s4->sin_addr, a.ip.data(), 4);
  return int(sizeof(sockaddr_in));
}

// Families other than IPv4 and IPv6 come back as a default Address, which callers filter out by
// valid() or by family.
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

static void setNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

static std::string wsaError(int code) { return "winsock error " + std::to_string(code); }

Socket udpOpen(const Address& bindTo, std::string* error) {
  // Winsock calls fail until WSAStartup has run, so the functions that open sockets or resolve
  // names start it themselves.
  startSockets();
  SOCKET s = ::socket(bindTo.family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    if (error) *error = wsaError(WSAGetLastError());
    return kNoSocket;
  }
  // An ICMP port-unreachable must not make later receives fail (WSAECONNRESET).
  BOOL off = FALSE;
  // WSAIoctl requires a place for the byte count when no overlapped structure is given, even
  // though the value is not used.
  DWORD ret = 0;
  WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12), &off, sizeof off, nullptr, 0, &ret, nullptr, nullptr);
  sockaddr_storage ss;
  int len = toSockaddr(bindTo, ss);
  if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // The error code is read before closesocket(), which could replace it.
    if (error) *error = wsaError(WSAGetLastError());
    closesocket(s);
    return kNoSocket;
  }
  int buf = 1 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buf), sizeof buf);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buf), sizeof buf);
  setNonBlocking(s);
  return Socket(s);
}

int udpSend(Socket s, const Address& to, const uint8_t* data, size_t size) {
  sockaddr_storage ss;
  int len = toSockaddr(to, ss);
  return ::sendto(SOCKET(s), reinterpret_cast<const char*>(data), int(size), 0, reinterpret_cast<sockaddr*>(&ss), len);
}

int udpReceive(Socket s, uint8_t* buf, size_t cap, Address* from) {
  sockaddr_storage ss;
  int len = sizeof ss;
  int n = ::recvfrom(SOCKET(s), reinterpret_cast<char*>(buf), int(cap), 0, reinterpret_cast<sockaddr*>(&ss), &len);
  // Winsock also fails with an error when a datagram is longer than cap, so buf has to hold the
  // largest one expected.
  if (n < 0) return -1;
  if (from) *from = fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
  return n;
}

Address localAddress(Socket s) {
  sockaddr_storage ss;
  int len = sizeof ss;
  if (::getsockname(SOCKET(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
}

Socket tcpConnect(const std::vector<Address>& addrs, int timeoutMs, std::string* error) {
  startSockets();
  // The time limit is for the whole list, so each address gets only what earlier ones have left
  // over.
  int64_t deadline = ivra::steadyMs() + timeoutMs;
  std::string last = "no address";
  for (const auto& a : addrs) {
    SOCKET s = ::socket(a.family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) { last = wsaError(WSAGetLastError()); continue; }
    setNonBlocking(s);
    sockaddr_storage ss;
    int len = toSockaddr(a, ss);
    int rc = ::connect(s, reinterpret_cast<sockaddr*>(&ss), len);
    // WSAEWOULDBLOCK means that the connect is under way, the counterpart of EINPROGRESS on POSIX.
    if (rc != 0 && WSAGetLastError() != WSAEWOULDBLOCK) { last = wsaError(WSAGetLastError()); closesocket(s); continue; }
    if (rc != 0) {
      int left = int(deadline - ivra::steadyMs());
      fd_set w, e;
      FD_ZERO(&w); FD_ZERO(&e);
      // Winsock reports a successful non-blocking connect in the write set and a failed one in the
      // except set, so both are watched. Watching only for writability would turn a quick refusal
      // into a full timeout.
      FD_SET(s, &w); FD_SET(s, &e);
      // timeval splits the milliseconds: 1500 left becomes 1 s and 500000 microseconds. When
      // nothing is left, select is skipped and the attempt counts as timed out.
      timeval tv{left / 1000, (left % 1000) * 1000};
      rc = left > 0 ? ::select(0, nullptr, &w, &e, &tv) : 0;
      if (rc <= 0 || FD_ISSET(s, &e)) {
        last = rc <= 0 ? "connect timed out" : "connection refused";
        closesocket(s);
        // A refusal before the deadline moves on to the next address; once the deadline has
        // passed, the rest are not tried.
        if (ivra::steadyMs() >= deadline) break;
        continue;
      }
    }
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return Socket(s);
  }
  if (error) *error = last;
  return kNoSocket;
}

int tcpSend(Socket s, const uint8_t* data, size_t size) {
  // No flag against SIGPIPE is needed as on POSIX, since Windows reports a broken connection only
  // through the return value.
  int n = ::send(SOCKET(s), reinterpret_cast<const char*>(data), int(size), 0);
  if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK ? -2 : -1;
  return n;
}

int tcpReceive(Socket s, uint8_t* buf, size_t cap) {
  int n = ::recv(SOCKET(s), reinterpret_cast<char*>(buf), int(cap), 0);
  if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK ? -2 : -1;
  return n;
}

void closeSocket(Socket s) {
  // INVALID_SOCKET has all bits set, so as a signed Socket it equals kNoSocket and one test covers
  // both.
  if (s != kNoSocket) closesocket(SOCKET(s));
}

std::vector<Address> resolve(const std::string& host, uint16_t port, std::string* error) {
  startSockets();
  std::vector<Address> out;
  // Numeric text is answered directly, without a call to the system resolver.
  if (auto a = Address::parseIp(host, port)) return {*a};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    if (error) *error = "name resolution failed (" + std::to_string(rc) + ")";
    return out;
  }
  for (auto* p = res; p; p = p->ai_next) {
    Address a = fromSockaddr(p->ai_addr);
    if (!a.valid()) continue;
    // The port has to be set before the search for duplicates, because the results of getaddrinfo
    // carry none here.
    a.port = port;
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  freeaddrinfo(res);
  // Puts IPv4 first while keeping the resolver's order inside each family.
  std::stable_sort(out.begin(), out.end(), [](const Address& x, const Address& y) { return x.family < y.family; });
  return out;
}

std::vector<Address> interfaceAddresses(bool includeLoopback) {
  std::vector<Address> out;
  ULONG size = 16 * 1024;
  std::vector<uint8_t> buf(size);
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  // On overflow the call has stored the needed size in size, so the second try uses a buffer that
  // fits. If that fails too, no adapter is listed.
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc == NO_ERROR) {
    // The adapter list and the addresses it points to live inside buf, so buf must stay unchanged
    // during the walk.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
      if (a->OperStatus != IfOperStatusUp) continue;
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        Address addr = fromSockaddr(u->Address.lpSockaddr);
        if (addr.family != 4 || (addr.isLoopback() && !includeLoopback)) continue;
        if (std::find(out.begin(), out.end(), addr) == out.end()) out.push_back(addr);
      }
    }
  }
  if (includeLoopback && std::none_of(out.begin(), out.end(), [](const Address& a) { return a.isLoopback(); }))
    out.push_back(Address::v4(0x7F000001, 0));
  return out;
}

// Needs at least one item, and each must hold an open socket: Winsock's select fails as a whole on
// empty sets or an invalid handle.
int poll(std::vector<PollItem>& items, int timeoutMs) {
  fd_set r, w, e;
  FD_ZERO(&r); FD_ZERO(&w); FD_ZERO(&e);
  for (auto& it : items) {
    if (it.wantRead) FD_SET(SOCKET(it.socket), &r);
    if (it.wantWrite) FD_SET(SOCKET(it.socket), &w);
    FD_SET(SOCKET(it.socket), &e);
  }
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // A negative timeout passes no timeval, which waits without limit, matching the system poll on
  // POSIX.
  int rc = ::select(0, &r, &w, &e, timeoutMs < 0 ? nullptr : &tv);
  for (auto& it : items) {
    // select has cut the sets down to the sockets that are ready. The rc test comes first because
    // after an error their contents mean nothing.
    it.readable = rc > 0 && FD_ISSET(SOCKET(it.socket), &r);
    it.writable = rc > 0 && FD_ISSET(SOCKET(it.socket), &w);
    it.failed = rc > 0 && FD_ISSET(SOCKET(it.socket), &e);
  }
  return rc;
}

}  // namespace rtc::sys
