// Loopback TCP exchanges over rtc's socket layer.
#include "base/clock.h"
#include "rtc/platform.h"
#include "browser/browser_system.h"

namespace browser::sys {
namespace {

rtc::sys::Socket connectTo(const std::string& host, uint16_t port, int timeoutMs) {
  if (!rtc::sys::startSockets()) return rtc::sys::kNoSocket;
  std::string error;
  auto addrs = rtc::sys::resolve(host, port, &error);
  if (addrs.empty()) return rtc::sys::kNoSocket;
  return rtc::sys::tcpConnect(addrs, timeoutMs, &error);
}

}  // namespace

bool canConnect(const std::string& host, uint16_t port, int timeoutMs) {
  rtc::sys::Socket s = connectTo(host, port, timeoutMs);
  if (s == rtc::sys::kNoSocket) return false;
  rtc::sys::closeSocket(s);
  return true;
}

std::optional<std::string> exchange(const std::string& host, uint16_t port, const std::string& request, int timeoutMs,
                                    bool (*complete)(std::string_view reply)) {
  rtc::sys::Socket s = connectTo(host, port, timeoutMs);
  if (s == rtc::sys::kNoSocket) return std::nullopt;
  const int64_t deadline = ivra::steadyMs() + timeoutMs;
  size_t sent = 0;
  std::string reply;
  bool ok = false;
  while (ivra::steadyMs() < deadline) {
    std::vector<rtc::sys::PollItem> items(1);
    items[0].socket = s;
    items[0].wantWrite = sent < request.size();
    rtc::sys::poll(items, 50);
    if (items[0].failed) break;
    if (sent < request.size()) {
      int n = rtc::sys::tcpSend(s, reinterpret_cast<const uint8_t*>(request.data()) + sent, request.size() - sent);
      if (n == -1) break;
      if (n > 0) sent += size_t(n);
      continue;
    }
    uint8_t buf[4096];
    int n = rtc::sys::tcpReceive(s, buf, sizeof buf);
    if (n == 0) {
      ok = true;
      break;
    }
    if (n == -1) break;
    if (n > 0) {
      reply.append(reinterpret_cast<const char*>(buf), size_t(n));
      if (reply.size() > (1u << 20)) break;
      if (complete && complete(reply)) {
        ok = true;
        break;
      }
    }
  }
  rtc::sys::closeSocket(s);
  if (!ok) return std::nullopt;
  return reply;
}

}  // namespace browser::sys
