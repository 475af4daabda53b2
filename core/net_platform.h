// The few operating-system services the HTTP client's portable parts need: TCP sockets,
// environment variables and appending to a log file. One implementation per
// platform (net_platform_win32.cpp, net_platform_posix.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace net {

using SocketHandle = intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Starts the socket library once per process (Winsock 2.2); false when it cannot be started.
bool startSocketLibrary();

// Resolves host and port and connects a blocking TCP socket: IPv4 addresses first, then the others,
// each given 6 seconds; send and receive time-outs of 20 seconds and TCP_NODELAY. On failure returns
// kNoSocket with error "dns" (no address) or "connect" (none accepted).
SocketHandle tcpConnect(const std::string& host, uint16_t port, std::string& error);

void closeSocket(SocketHandle s);

// True when something can be read at once: data, a TLS alert, the peer's close or an error.
bool socketReadable(SocketHandle s);

// The variable's value in UTF-8; empty when unset.
std::string environmentValue(const char* name);

// Appends text to the file at a UTF-8 path, opening and closing it for the one write.
void appendToFile(const std::string& path, const std::string& text);

}  // namespace net
