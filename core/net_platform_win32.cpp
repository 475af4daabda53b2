#include "core/net_platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/text_win32.h"

namespace net {

bool startSocketLibrary() {
  static bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

namespace {

SOCKET connectOne(const ADDRINFOW* a) {
  SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (s == INVALID_SOCKET) return s;
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  bool ok = connect(s, a->ai_addr, int(a->ai_addrlen)) == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv{6, 0};
    if (select(0, nullptr, &writable, &failed, &tv) == 1 && FD_ISSET(s, &writable)) {
      int err = 0;
      int len = sizeof err;
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
    }
  }
  if (!ok) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  nonBlocking = 0;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  DWORD timeout = 20000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  return s;
}

}  // namespace

SocketHandle tcpConnect(const std::string& host, uint16_t port, std::string& error) {
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  std::wstring whost = app::utf8ToWide(host);
  std::wstring wport = std::to_wstring(port);
  if (GetAddrInfoW(whost.c_str(), wport.c_str(), &hints, &list) != 0 || !list) {
    error = "dns";
    return kNoSocket;
  }
  std::vector<const ADDRINFOW*> order;
  for (const ADDRINFOW* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET) order.push_back(a);
  for (const ADDRINFOW* a = list; a; a = a->ai_next)
    if (a->ai_family != AF_INET) order.push_back(a);
  SOCKET s = INVALID_SOCKET;
  for (const ADDRINFOW* a : order) {
    s = connectOne(a);
    if (s != INVALID_SOCKET) break;
  }
  FreeAddrInfoW(list);
  if (s == INVALID_SOCKET) {
    error = "connect";
    return kNoSocket;
  }
  return SocketHandle(s);
}

void closeSocket(SocketHandle s) {
  if (s != kNoSocket) closesocket(SOCKET(s));
}

bool socketReadable(SocketHandle s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(SOCKET(s), &readable);
  timeval tv{0, 0};
  return select(0, &readable, nullptr, nullptr, &tv) != 0;
}

std::string environmentValue(const char* name) {
  std::wstring wname = app::utf8ToWide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), v.data(), n);
  v.resize(n);
  return app::wideToUtf8(v);
}

void appendToFile(const std::string& path, const std::string& text) {
  std::wstring wpath = app::utf8ToWide(path);
  FILE* f = _wfopen(wpath.c_str(), L"ab");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

}  // namespace net
