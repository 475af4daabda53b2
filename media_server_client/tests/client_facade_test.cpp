// The facade without a server: calls on a client that is not connected, and disconnect from inside
// a callback (on the connection's own worker) returning without a deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "media_server_client/client.h"

using namespace lk;
using namespace std::chrono_literals;

TEST(ClientFacade, NotConnectedCallsFailQuietly) {
  Client c;
  EXPECT_FALSE(c.publishAudio());
  EXPECT_FALSE(c.publishVideo(320, 240, false));
  EXPECT_FALSE(c.turnCredentialsExpiring());
  uint8_t b[4] = {};
  EXPECT_FALSE(c.sendAudio(b, 4, 960));
  EXPECT_FALSE(c.sendVideo(b, 4, 0));
  c.unpublishAudio();
  c.setSubscriptionPermission({"x"});
  c.sendRtcp("0", {1, 2});
  c.requestKeyFrame("0");
  c.disconnect();
}

TEST(ClientFacade, DisconnectFromItsOwnCallbackDoesNotDeadlock) {
  // An address the socket cannot open: the failure arrives on the worker, whose callback
  // disconnects the client it belongs to.
  for (int round = 0; round < 3; ++round) {
    auto client = std::make_shared<Client>();
    std::promise<std::string> reason;
    auto future = reason.get_future();
    Client::Callbacks cb;
    std::atomic<int> reports{0};
    cb.onDisconnected = [&, client](const std::string& r) {
      if (reports++ == 0) {
        client->disconnect();
        reason.set_value(r);
      }
    };
    client->connect({"http://127.0.0.1:9/not-a-websocket", "secret-token", "", true}, cb);
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    std::string r = future.get();
    EXPECT_EQ(r.rfind("ws-open: ", 0), 0u) << r;
    EXPECT_EQ(r.find("secret-token"), std::string::npos);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_FALSE(client->publishAudio());  // no current connection any more
  }
}

TEST(ClientFacade, ConnectWhileConnectedClosesTheFirstSilently) {
  for (int round = 0; round < 5; ++round) {
    Client c;
    std::atomic<bool> replaced{false};
    std::atomic<int> lateFirstReports{0}, secondReports{0};
    Client::Callbacks first;
    first.onDisconnected = [&](const std::string&) {
      if (replaced) ++lateFirstReports;
    };
    // Nobody listens there: the first connection fails at some moment around the second connect.
    c.connect({"ws://127.0.0.1:9", "t", "", true}, first);
    EXPECT_TRUE(c.publishAudio());
    Client::Callbacks second;
    second.onDisconnected = [&](const std::string&) { ++secondReports; };
    c.connect({"http://bad", "t", "", true}, second);
    // connect() returned: the first connection's worker is joined, none of its callbacks may run.
    replaced = true;
    for (int i = 0; i < 400 && secondReports == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(secondReports.load(), 1);
    c.disconnect();
    EXPECT_EQ(lateFirstReports.load(), 0);
  }
}
