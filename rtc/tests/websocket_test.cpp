// The WebSocket client's own behaviour without a server: URL checks and a prompt teardown right
// after open (the server interop test covers connected sockets).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "rtc/log.h"
#include "rtc/platform.h"
#include "rtc/websocket.h"

using namespace rtc;

TEST(WebSocketUrl, ParsesSchemesHostsPortsAndPaths) {
  struct Case { const char* url; bool ok; bool secure; const char* host; uint16_t port; const char* path; };
  const Case cases[] = {
      {"wss://media.example.org/rtc?access_token=a%20b", true, true, "media.example.org", 443, "/rtc?access_token=a%20b"},
      {"ws://127.0.0.1:7880", true, false, "127.0.0.1", 7880, "/"},
      {"WSS://[::1]:8443/x", true, true, "::1", 8443, "/x"},
      {"ws://h?q=1", true, false, "h", 80, "/?q=1"},
      {"http://h/", false}, {"ws://", false}, {"ws://h:0/", false}, {"ws://h:70000/", false},
      {"ws://user@h/", false}, {"ws://h/a b", false}, {"ws://[::1/", false},
  };
  for (auto& c : cases) {
    auto u = parseWsUrl(c.url);
    ASSERT_EQ(u.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u->secure, c.secure) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->path, c.path) << c.url;
  }
  WebSocket ws;
  EXPECT_THROW(ws.open("https://x/"), std::invalid_argument);
}

TEST(WebSocket, OpenThenDestroyReturnsPromptlyAndReportsClosedOnce) {
  sys::startSockets();
  auto start = std::chrono::steady_clock::now();
  std::atomic<int> closedCount{0};
  {
    WebSocket::Configuration cfg;
    cfg.connectionTimeout = std::chrono::milliseconds(10000);
    WebSocket ws(cfg);
    ws.onClosed([&] { closedCount++; });
    ws.open("wss://127.0.0.1:9/");  // nothing listens there
    ws.close();
    ws.close();
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 2000);
  EXPECT_LE(closedCount, 1);
  EXPECT_TRUE(cleanup(std::chrono::milliseconds(3000)));
}
