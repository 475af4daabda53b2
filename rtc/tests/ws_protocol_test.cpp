/*
 * Drives the WebSocket client protocol without a socket: bytes go in through receive(), replies
 * come out of takeOutput(), and results are read with nextEvent(). openClient() brings an instance
 * through the handshake first, so later tests start with an empty output queue and the Open event
 * consumed. Frames from the server are written as raw bytes, and frames from the client are taken
 * apart by unmask(). A protocol error is expected to leave an Error event and the Closed state.
 */
#include <gtest/gtest.h>

#include "rtc/ws_protocol.h"

using namespace rtc;

namespace {
// A fixed key makes the accept value predictable; the server's reply has to be computed from the
// same key that start() was given.
const std::string kKey = "dGhlIHNhbXBsZSBub25jZQ==";

std::string okReply() {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         WsProtocol::acceptKey(kKey) + "\r\n\r\n";
}

void feed(WsProtocol& ws, const std::string& s) { ws.receive(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
void feed(WsProtocol& ws, const binary& b) { ws.receive(b.data(), b.size()); }

// The 1000 is the message size limit which the "too big" case relies on. The request is taken out
// and thrown away, so that a later takeOutput() returns frames alone.
WsProtocol openClient() {
  WsProtocol ws(1000);
  ws.start("example.org:443", "/rtc?x=1", kKey);
  ws.takeOutput();
  feed(ws, okReply());
  EXPECT_EQ(ws.nextEvent()->kind, WsProtocol::Event::Kind::Open);
  return ws;
}

// Unmasks a client frame and returns (opcode, fin, payload).
std::tuple<int, bool, binary> unmask(const binary& f, size_t& pos) {
  int op = f[pos] & 0x0F;
  bool fin = f[pos] & 0x80;
  EXPECT_TRUE(f[pos + 1] & 0x80) << "client frames are masked";
  // Length values up to 125 stand for themselves; 126 and 127 announce a 16-bit or 64-bit length
  // behind them. A payload of 300 therefore has h = 4, and with the 4 mask bytes takes 308 bytes.
  size_t len = f[pos + 1] & 0x7F, h = 2;
  if (len == 126) {
    len = rd16(&f[pos + 2]);
    h = 4;
  } else if (len == 127) {
    len = size_t(rd64(&f[pos + 2]));
    h = 10;
  }
  const uint8_t* mask = &f[pos + h];
  binary p(len);
  for (size_t i = 0; i < len; ++i) p[i] = f[pos + h + 4 + i] ^ mask[i & 3];
  // Moves the caller's position to the next frame, so calling it in a loop walks through joined
  // output.
  pos += h + 4 + len;
  return {op, fin, p};
}
}  // namespace

TEST(WsProtocol, AcceptKeyMatchesTheRfcExample) {
  EXPECT_EQ(WsProtocol::acceptKey(kKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsProtocol, HandshakeRequestAndRefusals) {
  WsProtocol ws;
  ws.start("h:8080", "/p?q", kKey);
  std::string req = toString(ws.takeOutput());
  // Path and host must appear exactly as passed to start(), port included.
  EXPECT_EQ(req.rfind("GET /p?q HTTP/1.1\r\nHost: h:8080\r\n", 0), 0u);
  EXPECT_NE(req.find("Sec-WebSocket-Key: " + kKey), std::string::npos);
  // Two refusals: a status other than 101, and a 101 whose accept value does not match the key.
  for (std::string reply : {std::string("HTTP/1.1 403 Forbidden\r\n\r\n"),
                            std::string("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                        "Sec-WebSocket-Accept: wrong\r\n\r\n")}) {
    WsProtocol w;
    w.start("h", "/", kKey);
    feed(w, reply);
    auto e = w.nextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, WsProtocol::Event::Kind::Error);
    EXPECT_EQ(w.state(), WsProtocol::State::Closed);
  }
}

TEST(WsProtocol, FramesSplitAcrossReadsAndFragmentedMessagesReassemble) {
  WsProtocol ws = openClient();
  // Binary "abc" as two fragments, a ping in between, sent one byte at a time.
  binary in = {0x02, 2, 'a', 'b', 0x89, 1, 'x', 0x80, 1, 'c'};
  // One byte per call means that each header and payload is cut at every possible place, and the
  // parser must keep its state between calls.
  for (uint8_t b : in) ws.receive(&b, 1);
  // The ping comes out before the message, although "ab" arrived earlier: the message is complete
  // only with the final frame 0x80.
  auto ping = ws.nextEvent();
  ASSERT_EQ(ping->kind, WsProtocol::Event::Kind::Ping);
  auto msg = ws.nextEvent();
  ASSERT_EQ(msg->kind, WsProtocol::Event::Kind::Binary);
  EXPECT_EQ(toString(msg->data), "abc");
  binary out = ws.takeOutput();
  size_t pos = 0;
  auto [op, fin, payload] = unmask(out, pos);
  // Opcode 10 is pong. It must carry the ping's payload back, here "x".
  EXPECT_EQ(op, 10) << "pong answers the ping";
  EXPECT_EQ(toString(payload), "x");
}

TEST(WsProtocol, OutgoingMessagesAreMaskedAndFragmented) {
  WsProtocol ws = openClient();
  ws.setFragmentSize(300);
  binary big(700);
  // Counting bytes instead of a constant fill make lost or swapped fragments visible in the
  // comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
  ASSERT_TRUE(ws.sendBinary(big.data(), big.size()));
  binary out = ws.takeOutput();
  size_t pos = 0;
  binary joined;
  std::vector<int> ops;
  bool lastFin = false;
  while (pos < out.size()) {
    auto [op, fin, p] = unmask(out, pos);
    ops.push_back(op);
    lastFin = fin;
    joined.insert(joined.end(), p.begin(), p.end());
  }
  // 700 bytes in pieces of 300 give 300, 300 and 100: the first frame has opcode 2 (binary), the
  // others 0 (continuation), and FIN is set on the last.
  EXPECT_EQ(ops, (std::vector<int>{2, 0, 0}));
  EXPECT_TRUE(lastFin);
  EXPECT_EQ(joined, big);
}

TEST(WsProtocol, ProtocolViolationsFailTheConnection) {
  struct Case {
    const char* name;
    binary frame;
    int code;
  };
  // In the first byte 0x80 is FIN, 0x40 a reserved bit and the low four bits the opcode; in the
  // second 0x80 is the mask bit. So 0xC2 is a final binary frame with a reserved bit, and 0x09 a
  // ping without FIN. The "too big" length is 0x1000 = 4096, over the limit of 1000, and it fails
  // on the header alone, with no payload fed.
  std::vector<Case> cases = {
      {"masked server frame", {0x82, 0x81, 1, 2, 3, 4, 5}, 1002},
      {"reserved bit", {0xC2, 0}, 1002},
      {"fragmented ping", {0x09, 0}, 1002},
      {"long control frame", {0x89, 126, 0, 126}, 1002},
      {"continuation first", {0x80, 0}, 1002},
      {"unknown opcode", {0x83, 0}, 1002},
      {"too big", {0x82, 127, 0, 0, 0, 0, 0, 0, 0x10, 0}, 1009},
      {"negative 64-bit length", {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1002},
  };
  for (auto& c : cases) {
    // A new client for each case, because an error leaves the connection closed.
    WsProtocol ws = openClient();
    feed(ws, c.frame);
    auto e = ws.nextEvent();
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, WsProtocol::Event::Kind::Error) << c.name;
    EXPECT_EQ(e->closeCode, c.code) << c.name;
    EXPECT_EQ(ws.state(), WsProtocol::State::Closed) << c.name;
  }
}

TEST(WsProtocol, CloseHandshakeFromEitherSide) {
  {
    WsProtocol ws = openClient();
    ws.close(1000, "bye");
    size_t pos = 0;
    binary out = ws.takeOutput();
    auto [op, fin, p] = unmask(out, pos);
    EXPECT_EQ(op, 8);
    EXPECT_EQ(rd16(p.data()), 1000);
    // Once the close frame is queued, data is refused with false.
    EXPECT_FALSE(ws.sendBinary(p.data(), 1));
    // 0x88 is a final close frame, and 0x03E8 is code 1000 in big-endian order. This reply
    // completes the handshake that the client began.
    feed(ws, binary{0x88, 2, 0x03, 0xE8});
    auto e = ws.nextEvent();
    ASSERT_EQ(e->kind, WsProtocol::Event::Kind::Closed);
    EXPECT_EQ(e->closeCode, 1000);
    EXPECT_TRUE(ws.takeOutput().empty()) << "no second close frame";
  }
  {
    WsProtocol ws = openClient();
    // Length 4 covers the two code bytes, 0x03E9 = 1001, and the reason "go".
    feed(ws, binary{0x88, 4, 0x03, 0xE9, 'g', 'o'});
    auto e = ws.nextEvent();
    ASSERT_EQ(e->kind, WsProtocol::Event::Kind::Closed);
    EXPECT_EQ(e->closeCode, 1001);
    EXPECT_EQ(e->text, "go");
    size_t pos = 0;
    binary out = ws.takeOutput();
    auto [op, fin, p] = unmask(out, pos);
    EXPECT_EQ(op, 8) << "the close is echoed";
  }
}
