// Sockets, name resolution and interface listing: the one platform boundary of the library (BSD
// sockets in platform_posix.cpp, Winsock in platform_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtc/address.h"

namespace rtc::sys {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// Starts the socket layer once per process (WSAStartup on Windows); true when usable.
bool startSockets();

// UDP, non-blocking. bindTo may have port 0.
Socket udpOpen(const Address& bindTo, std::string* error);
// Bytes sent, or -1.
int udpSend(Socket s, const Address& to, const uint8_t* data, size_t size);
// Bytes received; -1 when nothing is waiting or on error.
int udpReceive(Socket s, uint8_t* buf, size_t cap, Address* from);
Address localAddress(Socket s);

// TCP, non-blocking after connect. Connects to the first address that answers within timeoutMs.
Socket tcpConnect(const std::vector<Address>& addrs, int timeoutMs, std::string* error);
// Bytes moved, 0 on orderly close (receive), -1 on error, -2 when it would block.
int tcpSend(Socket s, const uint8_t* data, size_t size);
int tcpReceive(Socket s, uint8_t* buf, size_t cap);

void closeSocket(Socket s);

// Host name or numeric text to IPv4/IPv6 addresses (IPv4 first).
std::vector<Address> resolve(const std::string& host, uint16_t port, std::string* error);

// IPv4 addresses of interfaces that are up (loopback included when includeLoopback).
std::vector<Address> interfaceAddresses(bool includeLoopback);

struct PollItem {
  Socket socket = kNoSocket;
  bool wantRead = true, wantWrite = false;
  bool readable = false, writable = false, failed = false;
};
// Waits up to timeoutMs for any item; returns the number that became ready, -1 on error.
int poll(std::vector<PollItem>& items, int timeoutMs);

}  // namespace rtc::sys
