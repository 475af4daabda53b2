// The socket layer without a server: address texts, the address order, loopback UDP with its
// would-block result, and a refused TCP connection.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "base/socket.h"

namespace {

using ivra::SocketAddress;

TEST(SocketAddress, ParsesAndFormatsNumericTexts) {
  struct Case {
    const char* text;
    const char* ip;  // nullptr: refused
    int family;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1", 4},
      {"0.0.0.0", "0.0.0.0", 4},
      {"::1", "::1", 6},
      {"::", "::", 6},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", 6},
      {"FE80::A", "fe80::a", 6},
      {"[2001:db8::2]", "2001:db8::2", 6},
      {"fe80::1%eth0", "fe80::1", 6},
      {"::ffff:10.0.0.1", "::ffff:a00:1", 6},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", 6},
      {"", nullptr, 0},
      {"localhost", nullptr, 0},
      {"1.2.3", nullptr, 0},
      {"256.0.0.1", nullptr, 0},
      {"1.2.3.4a", nullptr, 0},
      {"1234.1.1.1", nullptr, 0},
      {"1::2::3", nullptr, 0},
      {"12345::", nullptr, 0},
      {":1", nullptr, 0},
      {"1:", nullptr, 0},
      {"1:2:3:4:5:6:7:8:9", nullptr, 0},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr, 0},
      {"::1.2.3", nullptr, 0},
      {"::1.2.3.4:5", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto a = SocketAddress::parseIp(c.text, 443);
    // This has to be an ASSERT: an accepted text in a refused row would otherwise go on to compare
    // against a null ip.
    ASSERT_EQ(a.has_value(), c.ip != nullptr) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->family, c.family) << c.text;
    EXPECT_EQ(a->ipString(), c.ip) << c.text;
    EXPECT_EQ(a->port, 443) << c.text;
  }
  // v4 takes the first octet in the highest byte: C0 00 02 01 is 192.0.2.1. IPv6 text gets
  // brackets so that the colon before the port stands apart from those of the address.
  EXPECT_EQ(SocketAddress::v4(0xC0000201, 5).toString(), "192.0.2.1:5");
  EXPECT_EQ(SocketAddress::parseIp("::1", 5)->toString(), "[::1]:5");
  EXPECT_TRUE(SocketAddress::parseIp("127.8.9.1")->isLoopback());
  EXPECT_TRUE(SocketAddress::parseIp("::1")->isLoopback());
  EXPECT_FALSE(SocketAddress::parseIp("::2")->isLoopback());
}

// The sort is stable within each family, and a repeat means the same address and port: b4other
// differs from b4 in its port alone and therefore stays.
TEST(SocketAddress, Ipv4FirstKeepsOrderAndDropsRepeats) {
  auto a6 = *SocketAddress::parseIp("2001:db8::1", 1);
  auto b4 = *SocketAddress::parseIp("192.0.2.2", 1);
  auto c4 = *SocketAddress::parseIp("192.0.2.3", 1);
  auto b4other = *SocketAddress::parseIp("192.0.2.2", 2);
  std::vector<SocketAddress> got = ivra::ipv4First({a6, b4, a6, c4, b4, b4other});
  std::vector<SocketAddress> want = {b4, c4, b4other, a6};
  EXPECT_EQ(got, want);
}

// A numeric text gives exactly one address, which carries the port passed in. The top-level domain
// .invalid is reserved, so no real host can answer to the last name.
TEST(Sockets, ResolveNumericTextsWithoutLookupAndFailsForUnknownNames) {
  std::string error;
  auto one = ivra::resolve("192.0.2.7", 8443, &error);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].toString(), "192.0.2.7:8443");
  auto local = ivra::resolve("localhost", 80, &error);
  ASSERT_FALSE(local.empty()) << error;
  EXPECT_EQ(local[0].family, 4);  // IPv4 first
  EXPECT_TRUE(local[0].isLoopback());
  // Cleared so that the text checked below can only come from the failed lookup.
  error.clear();
  EXPECT_TRUE(ivra::resolve("no-such-host.invalid", 80, &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(Sockets, LoopbackUdpWouldBlockThenDelivers) {
  std::string error;
  ivra::UniqueSocket a(ivra::udpOpen(SocketAddress::v4(0x7F000001, 0), &error));
  ivra::UniqueSocket b(ivra::udpOpen(SocketAddress::v4(0x7F000001, 0), &error));
  ASSERT_TRUE(a && b) << error;
  // Both sockets were opened on port 0, which lets the system pick a port, so the real addresses
  // have to be read back before anything can be sent or compared.
  SocketAddress aAt = ivra::localAddress(a.get()), bAt = ivra::localAddress(b.get());
  ASSERT_NE(bAt.port, 0);

  uint8_t buf[16];
  EXPECT_EQ(ivra::udpReceive(b.get(), buf, sizeof buf, nullptr), ivra::kSocketFailed);  // nothing waits
  EXPECT_FALSE(ivra::readableNow(b.get()));
  const uint8_t hello[] = {'h', 'i', '!'};
  EXPECT_EQ(ivra::udpSend(a.get(), bAt, hello, sizeof hello), 3);
  // Only the socket is set, so the item's defaults must already ask for reading. The result 1
  // stands for the one ready item.
  std::vector<ivra::PollItem> items(1);
  items[0].socket = b.get();
  EXPECT_EQ(ivra::poll(items, 2000), 1);
  EXPECT_TRUE(items[0].readable);
  EXPECT_TRUE(ivra::readableNow(b.get()));
  SocketAddress from;
  EXPECT_EQ(ivra::udpReceive(b.get(), buf, sizeof buf, &from), 3);
  EXPECT_EQ(from, aAt);
  // The receive above took the only datagram, so the queue is empty again.
  EXPECT_EQ(ivra::udpReceive(b.get(), buf, sizeof buf, nullptr), ivra::kSocketFailed);

  auto interfaces = ivra::interfaceAddresses(true);
  EXPECT_TRUE(std::any_of(interfaces.begin(), interfaces.end(), [](const SocketAddress& i) { return i.isLoopback(); }));
}

// The 3000 ms bound lies below the 5000 ms time-out, so the failure has to come from the refusal
// and not from time running out.
TEST(Sockets, RefusedTcpConnectFailsAtOnce) {
  std::string error;
  int64_t start = ivra::steadyMs();
  // Nothing listens on the discard port of the loopback address.
  EXPECT_EQ(ivra::tcpConnect({SocketAddress::v4(0x7F000001, 9)}, 5000, &error), ivra::kNoSocket);
  EXPECT_FALSE(error.empty());
  EXPECT_LT(ivra::steadyMs() - start, 3000);
  error.clear();
  // An empty address list fails with a fixed text of its own.
  EXPECT_EQ(ivra::tcpConnect({}, 1000, &error), ivra::kNoSocket);
  EXPECT_EQ(error, "no address");
}

}  // namespace
