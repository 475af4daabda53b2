// Winsock face of the socket layer.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/socket.h"
#include "base/text_win32.h"

namespace ivra {

namespace {

// Fills ss for the address's family and returns the length used, as int because Winsock's calls
// take it so. Port and address end up in network order: the port is swapped, the bytes already
// are. Any family but 6 is written as IPv4.
int toSockaddr(const SocketAddress& a, sockaddr_storage& ss) {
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

// Leaves the address unset for other families; callers here filter by family or pass the result
// through ipv4First.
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

void setNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

// Winsock reports its errors through WSAGetLastError and not errno, so the text carries the plain
// number.
std::string wsaError(int code) { return "winsock error " + std::to_string(code); }

}  // namespace

// The outcome of the one WSAStartup is kept: after a failure later calls return false without
// trying again. call_once makes threads that arrive during the start wait for it.
bool startSockets() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA d;
    ok = WSAStartup(MAKEWORD(2, 2), &d) == 0;
  });
  return ok;
}

std::vector<SocketAddress> resolve(const std::string& host, uint16_t port, std::string* error) {
  startSockets();
  if (auto a = SocketAddress::parseIp(host, port)) return {*a};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  ADDRINFOW* res = nullptr;
  // The wide form of the lookup is used, so the UTF-8 host name is converted first.
  std::wstring whost = app::utf8ToWide(host);
  int rc = GetAddrInfoW(whost.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    if (error) *error = "name resolution failed (" + std::to_string(rc) + ")";
    return {};
  }
  std::vector<SocketAddress> found;
  for (auto* p = res; p; p = p->ai_next) {
    SocketAddress a = fromSockaddr(p->ai_addr);
    // The lookup got no service name, so its results carry no port of their own.
    a.port = port;
    found.push_back(a);
  }
  FreeAddrInfoW(res);
  std::vector<SocketAddress> out = ipv4First(found);
  if (out.empty() && error) *error = "no address";
  return out;
}

// All addresses share one deadline and are tried in order; the first that connects is returned and
// the rest are left alone. Each failed attempt closes its socket and leaves its reason in last,
// which reaches *error only when no address is left.
Socket tcpConnect(const std::vector<SocketAddress>& addrs, int timeoutMs, std::string* error) {
  startSockets();
  int64_t deadline = steadyMs() + timeoutMs;
  std::string last = "no address";
  for (const auto& a : addrs) {
    SOCKET s = ::socket(a.family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      last = wsaError(WSAGetLastError());
      continue;
    }
    setNonBlocking(s);
    sockaddr_storage ss;
    int len = toSockaddr(a, ss);
    int rc = ::connect(s, reinterpret_cast<sockaddr*>(&ss), len);
    // WSAEWOULDBLOCK is Winsock's sign that a non-blocking connect has begun; any other error ends
    // this attempt.
    if (rc != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
      last = wsaError(WSAGetLastError());
      closesocket(s);
      continue;
    }
    if (rc != 0) {
      int left = int(deadline - steadyMs());
      fd_set w, e;
      FD_ZERO(&w);
      FD_ZERO(&e);
      FD_SET(s, &w);
      // Winsock reports a failed connect in the exception set and a successful one in the write
      // set, so both are watched. With the write set alone a refusal would go unnoticed until the
      // time ran out.
      FD_SET(s, &e);
      timeval tv{left / 1000, (left % 1000) * 1000};
      // Winsock ignores the first argument. With no time left select is skipped and rc is 0, so a
      // negative tv is never used.
      rc = left > 0 ? ::select(0, nullptr, &w, &e, &tv) : 0;
      int err = 0;
      int el = sizeof err;
      if (rc > 0 && !FD_ISSET(s, &e)) getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &el);
      // rc is tested first because the sets say something only after a select that found a socket
      // ready.
      if (rc <= 0 || FD_ISSET(s, &e) || err != 0) {
        last = rc <= 0 ? "connect timed out" : "connection refused";
        closesocket(s);
        // Later addresses share the same deadline, so there is nothing left to try them with.
        if (steadyMs() >= deadline) break;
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
  // Winsock takes an int length. A larger size is cut to INT_MAX and the return value tells the
  // caller how much went out, as with any partial send.
  int n = ::send(SOCKET(s), reinterpret_cast<const char*>(data), int(std::min<size_t>(size, INT_MAX)), 0);
  if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kSocketFailed;
  return n;
}

// 0 means that the peer closed, so cap must be above 0 for the result to be clear.
int tcpReceive(Socket s, uint8_t* buf, size_t cap) {
  int n = ::recv(SOCKET(s), reinterpret_cast<char*>(buf), int(std::min<size_t>(cap, INT_MAX)), 0);
  if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kSocketFailed;
  return n;
}

bool setBlocking(Socket s, int ioTimeoutMs) {
  u_long nonBlocking = 0;
  if (ioctlsocket(SOCKET(s), FIONBIO, &nonBlocking) != 0) return false;
  // Winsock takes these time-outs as a DWORD of milliseconds, not as a timeval; 0 means no limit.
  // When one passes, the call fails with WSAETIMEDOUT, so tcpSend and tcpReceive give
  // kSocketFailed here.
  DWORD timeout = DWORD(ioTimeoutMs);
  return setsockopt(SOCKET(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) == 0 &&
         setsockopt(SOCKET(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) == 0;
}

Socket udpOpen(const SocketAddress& bindTo, std::string* error) {
  startSockets();
  SOCKET s = ::socket(bindTo.family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    if (error) *error = wsaError(WSAGetLastError());
    return kNoSocket;
  }
  // An ICMP port-unreachable must not make later receives fail (WSAECONNRESET).
  BOOL off = FALSE;
  DWORD ret = 0;
  // The result is not checked: if the system refuses the setting, the socket is still opened.
  WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12), &off, sizeof off, nullptr, 0, &ret, nullptr, nullptr);
  sockaddr_storage ss;
  int len = toSockaddr(bindTo, ss);
  if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // The error is read before closesocket, which may replace it.
    if (error) *error = wsaError(WSAGetLastError());
    closesocket(s);
    return kNoSocket;
  }
  // 1 MiB is asked for in each direction to hold bursts between reads; a refusal is ignored, as
  // the default sizes work too.
  int buf = 1 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buf), sizeof buf);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buf), sizeof buf);
  setNonBlocking(s);
  return Socket(s);
}

int udpSend(Socket s, const SocketAddress& to, const uint8_t* data, size_t size) {
  sockaddr_storage ss;
  int len = toSockaddr(to, ss);
  // SOCKET_ERROR is -1, the same value as kSocketFailed, so it is passed on as it is.
  return ::sendto(SOCKET(s), reinterpret_cast<const char*>(data), int(size), 0, reinterpret_cast<sockaddr*>(&ss), len);
}

// A datagram longer than cap makes recvfrom fail with WSAEMSGSIZE and so gives kSocketFailed,
// while the POSIX side returns its first cap bytes. cap should therefore fit the largest datagram
// expected.
int udpReceive(Socket s, uint8_t* buf, size_t cap, SocketAddress* from) {
  sockaddr_storage ss;
  int len = sizeof ss;
  int n = ::recvfrom(SOCKET(s), reinterpret_cast<char*>(buf), int(cap), 0, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0) return kSocketFailed;
  if (from) *from = fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
  return n;
}

// The address is unset when the system has none to give, as for a socket not yet bound.
SocketAddress localAddress(Socket s) {
  sockaddr_storage ss;
  int len = sizeof ss;
  if (::getsockname(SOCKET(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return fromSockaddr(reinterpret_cast<sockaddr*>(&ss));
}

// The adapter list is written into buf and its links point into the same buffer, so buf must stay
// unchanged while the list is walked.
std::vector<SocketAddress> interfaceAddresses(bool includeLoopback) {
  std::vector<SocketAddress> out;
  ULONG size = 16 * 1024;
  std::vector<uint8_t> buf(size);
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  // The failed call has stored the size it needs in size, so the query is repeated once with a
  // buffer of that size.
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc == NO_ERROR) {
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
      if (a->OperStatus != IfOperStatusUp) continue;
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        SocketAddress addr = fromSockaddr(u->Address.lpSockaddr);
        if (addr.family != 4 || (addr.isLoopback() && !includeLoopback)) continue;
        if (std::find(out.begin(), out.end(), addr) == out.end()) out.push_back(addr);
      }
    }
  }
  if (includeLoopback && std::none_of(out.begin(), out.end(), [](const SocketAddress& a) { return a.isLoopback(); }))
    out.push_back(SocketAddress::v4(0x7F000001, 0));
  return out;
}

// Built on select, whose sets are both request and answer. items must hold at least one socket,
// since Winsock's select fails on empty sets, and no more than FD_SETSIZE, the capacity of a set.
// The result counts set entries, so a socket both readable and writable counts twice; compare it
// with 0, not with a number of items.
int poll(std::vector<PollItem>& items, int timeoutMs) {
  fd_set r, w, e;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_ZERO(&e);
  for (auto& it : items) {
    if (it.wantRead) FD_SET(SOCKET(it.socket), &r);
    if (it.wantWrite) FD_SET(SOCKET(it.socket), &w);
    // Watched for every item, so that a failed connect shows up as failed whatever the item asked
    // for.
    FD_SET(SOCKET(it.socket), &e);
  }
  // 1500 ms becomes 1 s and 500000 µs. For a negative time a null pointer is passed instead, which
  // waits without limit.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int rc = ::select(0, &r, &w, &e, timeoutMs < 0 ? nullptr : &tv);
  for (auto& it : items) {
    // After an error the sets may still hold what was put in, so the flags count only when rc is
    // above 0.
    it.readable = rc > 0 && FD_ISSET(SOCKET(it.socket), &r);
    it.writable = rc > 0 && FD_ISSET(SOCKET(it.socket), &w);
    it.failed = rc > 0 && FD_ISSET(SOCKET(it.socket), &e);
  }
  return rc;
}

void closeSocket(Socket s) {
  // INVALID_SOCKET turns into -1 as a Socket, so kNoSocket covers it as well.
  if (s != kNoSocket) closesocket(SOCKET(s));
}

}  // namespace ivra
