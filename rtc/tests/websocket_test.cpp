// The WebSocket client's own behaviour without a server: URL checks and a prompt teardown right
// after open (the server interop test covers connected sockets).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/socket.h"
#include "rtc/log.h"
#include "rtc/websocket.h"

using namespace rtc;

TEST(WebSocketUrl, ParsesSchemesHostsPortsAndPaths) {
  struct Case {
    const char* url;
    bool ok;
    bool secure;
    const char* host;
    uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"wss://media.example.org/rtc?access_token=a%20b", true, true, "media.example.org", 443,
       "/rtc?access_token=a%20b"},
      {"ws://127.0.0.1:7880", true, false, "127.0.0.1", 7880, "/"},
      {"WSS://[::1]:8443/x", true, true, "::1", 8443, "/x"},
      {"ws://h?q=1", true, false, "h", 80, "/?q=1"},
      {"http://h/", false},
      {"ws://", false},
      {"ws://h:0/", false},
      {"ws://h:70000/", false},
      {"ws://user@h/", false},
      {"ws://h/a b", false},
      {"ws://[::1/", false},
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
  ivra::startSockets();
  using namespace std::chrono;
  WebSocket::Configuration cfg;
  cfg.connectionTimeout = milliseconds(10000);
  std::mutex m;
  std::condition_variable cv;
  int closedCount = 0;
  // Closed right after open (nothing listens there): onClosed follows once, well before the
  // connection time-out, and the socket is then destroyed at once.
  auto start = steady_clock::now();
  {
    WebSocket ws(cfg);
    ws.onClosed([&] {
      std::lock_guard<std::mutex> l(m);
      closedCount++;
      cv.notify_all();
    });
    ws.open("wss://127.0.0.1:9/");
    ws.close();
    ws.close();
    {
      std::unique_lock<std::mutex> l(m);
      EXPECT_TRUE(cv.wait_for(l, seconds(5), [&] { return closedCount > 0; })) << "no close report";
    }
    // Its thread has ended, callbacks still set: any second report would have come by now.
    EXPECT_TRUE(cleanup(milliseconds(3000)));
    EXPECT_TRUE(ws.isClosed());
  }
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 2000);

  // Destroyed straight after open: the destructor does not wait for the connection, and drops the
  // callbacks, so a report may or may not have come before it.
  int droppedCount = 0;
  start = steady_clock::now();
  {
    WebSocket ws(cfg);
    ws.onClosed([&] {
      std::lock_guard<std::mutex> l(m);
      droppedCount++;
    });
    ws.open("wss://127.0.0.1:9/");
  }
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 2000);
  EXPECT_TRUE(cleanup(milliseconds(3000)));
  std::lock_guard<std::mutex> l(m);
  EXPECT_EQ(closedCount, 1) << "reported exactly once, also after every thread ended";
  EXPECT_LE(droppedCount, 1);
}
