#include "core/net_platform.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace net {

bool startSocketLibrary() {
  // A write to a connection the peer closed must fail, not end the process.
  static bool started = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  return started;
}

namespace {

int connectOne(const addrinfo* a) {
  int s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (s < 0) return -1;
  int flags = fcntl(s, F_GETFL, 0);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  bool ok = connect(s, a->ai_addr, a->ai_addrlen) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    if (poll(&p, 1, 6000) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  if (!ok) {
    close(s);
    return -1;
  }
  fcntl(s, F_SETFL, flags);
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

}  // namespace

SocketHandle tcpConnect(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) {
    error = "dns";
    return kNoSocket;
  }
  std::vector<const addrinfo*> order;
  for (const addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET) order.push_back(a);
  for (const addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family != AF_INET) order.push_back(a);
  int s = -1;
  for (const addrinfo* a : order) {
    s = connectOne(a);
    if (s >= 0) break;
  }
  freeaddrinfo(list);
  if (s < 0) {
    error = "connect";
    return kNoSocket;
  }
  return s;
}

void closeSocket(SocketHandle s) {
  if (s != kNoSocket) close(int(s));
}

bool socketReadable(SocketHandle s) {
  pollfd p{int(s), POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void appendToFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace net
