// The DTLS session's retransmission timer: the first delay as set, then doubling.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rtc/dtls_session.h"

using namespace rtc;

namespace {

TEST(DtlsSession, FirstRetransmissionWaitsTheSetDelayThenDoubles) {
  auto cert = Certificate::generate();
  struct Case {
    int set, first;
  } cases[] = {{0, 400}, {50, 50}, {5, 50}, {10000, 3200}};
  for (const Case& c : cases) {
    DtlsSession client(cert, true, "sha-256 00", false);
    if (c.set) client.setInitialRetransmitMs(c.set);
    EXPECT_EQ(client.initialRetransmitMs(), c.first);
    client.start(0);
    ASSERT_TRUE(client.pollTransmit()) << "the ClientHello goes out at once";
    // The timer runs on the wall clock: what is left of it is at most the delay.
    const int64_t left = client.nextTimeout(0);
    EXPECT_LE(left, c.first) << c.set;
    EXPECT_GT(left, c.first - 40) << c.set;
  }
  DtlsSession client(cert, true, "sha-256 00", false);
  client.setInitialRetransmitMs(50);
  client.start(0);
  ASSERT_TRUE(client.pollTransmit());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  client.handleTimeout(0);
  EXPECT_TRUE(client.pollTransmit()) << "retransmitted after the first delay";
  const int64_t left = client.nextTimeout(0);
  EXPECT_LE(left, 100);
  EXPECT_GT(left, 60);
}

}  // namespace
