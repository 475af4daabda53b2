// The socket layer's TCP and the TLS client against the stand-in server's raw servers (run through
// devserver/tools/with-devserver.sh): would-block results on non-blocking sockets, blocking use,
// the server name, certificate checks, handshake failures, its deadline and cancelling, and roots.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/socket.h"
#include "base/tls_client.h"

namespace {

// Gives 0 when the variable is unset or not a number; SetUp takes a 0 for RAW_TLS as a sign that
// the servers are not running.
uint16_t port(const char* name) {
  const char* v = std::getenv((std::string("IVRA_DEVSERVER_") + name).c_str());
  return uint16_t(v ? std::atoi(v) : 0);
}

// The null check matters because a std::string must not be built from a null pointer.
std::string caFile() {
  const char* v = std::getenv("IVRA_DEVSERVER_CA");
  return v ? v : "";
}

// Failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then gets an empty socket and has to check it if it goes on to use it.
ivra::UniqueSocket connectTcp(const char* portName) {
  std::string error;
  ivra::UniqueSocket s(ivra::tcpConnect({ivra::SocketAddress::v4(0x7F000001, port(portName))}, 5000, &error));
  EXPECT_TRUE(s) << error;
  return s;
}

// Waits for one direction only and returns false when the time runs out. The receive and send
// loops ignore the result, since they simply try their call again.
bool waitFor(ivra::Socket s, bool write, int ms) {
  std::vector<ivra::PollItem> items(1);
  items[0].socket = s;
  items[0].wantRead = !write;
  items[0].wantWrite = write;
  return ivra::poll(items, ms) == 1;
}

// The request does not ask the server to close, so the end of an answer is found by its length,
// not by the end of the connection.
std::string request(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: raw\r\n\r\n"; }

// The whole answer once the header block and Content-Length bytes have come.
bool answerComplete(const std::string& got) {
  // The 4 skips the blank line that ends the headers, and the 16 is the length of "Content-Length:
  // ". With the blank line found at 60 and a length of 20, the answer is complete at 84 bytes. The
  // header is matched in this exact spelling; without it an answer never counts as complete.
  size_t end = got.find("\r\n\r\n");
  size_t at = got.find("Content-Length: ");
  if (end == std::string::npos || at == std::string::npos) return false;
  return got.size() >= end + 4 + size_t(std::atoi(got.c_str() + at + 16));
}

// A fatal failure in SetUp keeps the test body from running, so no test here starts without a port
// for RAW_TLS.
struct TlsClient : ::testing::Test {
  void SetUp() override { ASSERT_NE(port("RAW_TLS"), 0) << "run through devserver/tools/with-devserver.sh"; }

  // The server's CA file is filled in only when the caller has set no roots of its own. On failure
  // the result is null, so each test asserts on it before use.
  std::unique_ptr<ivra::TlsContext> context(ivra::TlsClientOptions options = {}) {
    if (options.roots.pem.empty() && options.roots.file.empty()) options.roots.file = caFile();
    std::string error;
    auto ctx = ivra::TlsContext::create(options, &error);
    EXPECT_NE(ctx, nullptr) << error;
    return ctx;
  }
  ivra::TlsConnection::Handshake connect(ivra::TlsConnection& c, const ivra::TlsContext& ctx, const char* portName,
                                         const std::string& host = "127.0.0.1", int ms = 5000,
                                         const std::atomic<bool>* cancel = nullptr) {
    std::string error;
    if (!c.start(ctx, connectTcp(portName), host, &error)) {
      ADD_FAILURE() << error;
      return ivra::TlsConnection::Handshake::Failed;
    }
    return c.handshake(ivra::steadyMs() + ms, cancel);
  }
  // Writes the text and reads the answer on a non-blocking connection.
  std::string exchange(ivra::TlsConnection& c, const std::string& text) {
    // Sends the whole text before the first read, counting partial writes in sent. The loop also
    // ends on an error, a closed connection or after five seconds and returns whatever has
    // arrived, so callers check it with answerComplete.
    size_t sent = 0;
    std::string got;
    int64_t deadline = ivra::steadyMs() + 5000;
    while (ivra::steadyMs() < deadline && !answerComplete(got)) {
      if (sent < text.size()) {
        int n = c.write(reinterpret_cast<const uint8_t*>(text.data()) + sent, text.size() - sent);
        if (n == ivra::kWouldBlock)
          waitFor(c.socket(), true, 100);
        else if (n > 0)
          sent += size_t(n);
        else
          break;
        continue;
      }
      uint8_t buf[4096];
      int n = c.read(buf, sizeof buf);
      if (n == ivra::kWouldBlock)
        waitFor(c.socket(), false, 100);
      else if (n > 0)
        got.append(reinterpret_cast<const char*>(buf), size_t(n));
      else
        break;
    }
    return got;
  }
};

TEST_F(TlsClient, PlainTcpWouldBlockUntilTheAnswerComes) {
  ivra::UniqueSocket s = connectTcp("RAW");
  ASSERT_TRUE(s);
  uint8_t buf[4096];
  // No request has been sent yet, so the server has nothing to answer and the receive must return
  // at once.
  EXPECT_EQ(ivra::tcpReceive(s.get(), buf, sizeof buf), ivra::kWouldBlock);
  EXPECT_FALSE(ivra::readableNow(s.get()));
  std::string text = request("/raw/json");
  ASSERT_EQ(ivra::tcpSend(s.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size()), int(text.size()));
  ASSERT_TRUE(waitFor(s.get(), false, 5000));
  EXPECT_TRUE(ivra::readableNow(s.get()));
  std::string got;
  // Readiness promises only some bytes, so the answer may come in pieces with would-block results
  // between them.
  while (!answerComplete(got)) {
    int n = ivra::tcpReceive(s.get(), buf, sizeof buf);
    if (n == ivra::kWouldBlock) {
      waitFor(s.get(), false, 1000);
      continue;
    }
    ASSERT_GT(n, 0);
    got.append(reinterpret_cast<char*>(buf), size_t(n));
  }
  // Searching backwards from position 0 can match only at the start, so this checks the status
  // line as a prefix.
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;

  // Blocking use: a receive waits for the answer, and for no longer than the time-out.
  ASSERT_TRUE(ivra::setBlocking(s.get(), 300));
  text = request("/raw/slow?ms=100");
  ASSERT_EQ(ivra::tcpSend(s.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size()), int(text.size()));
  got.clear();
  // There is no would-block branch in this loop: on the blocking socket each receive has to bring
  // data before the 300 ms time-out.
  while (!answerComplete(got)) {
    int n = ivra::tcpReceive(s.get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(reinterpret_cast<char*>(buf), size_t(n));
  }
  int64_t start = ivra::steadyMs();
  EXPECT_LT(ivra::tcpReceive(s.get(), buf, sizeof buf), 0);  // nothing more is coming
  // The bound lies a little under the 300 ms time-out, so a slightly early wake-up passes while a
  // call that returns at once fails.
  EXPECT_GE(ivra::steadyMs() - start, 250);
}

TEST_F(TlsClient, NonBlockingExchangeAndServerNameForHostNamesOnly) {
  auto ctx = context();
  ASSERT_NE(ctx, nullptr);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    ivra::TlsConnection c;
    ASSERT_EQ(connect(c, *ctx, "RAW_TLS", host), ivra::TlsConnection::Handshake::Done) << c.failure();
    EXPECT_EQ(c.verifyErrorText(), "");
    uint8_t buf[64];
    // The handshake is done but no request has gone out, so there is no application data to read
    // or to hold back.
    EXPECT_EQ(c.read(buf, sizeof buf), ivra::kWouldBlock);
    EXPECT_FALSE(c.pending());
    std::string answer = exchange(c, request("/raw/echo"));
    ASSERT_TRUE(answerComplete(answer)) << answer;
    bool byName = std::string(host) == "localhost";
    EXPECT_NE(answer.find(byName ? "\"sni\":\"localhost\"" : "\"sni\":null"), std::string::npos) << answer;
    c.sendCloseAlert();
  }
}

TEST_F(TlsClient, BlockingUseAfterTheHandshakeAndLargeWrites) {
  auto ctx = context();
  ASSERT_NE(ctx, nullptr);
  ivra::TlsConnection c;
  ASSERT_EQ(connect(c, *ctx, "RAW_TLS"), ivra::TlsConnection::Handshake::Done) << c.failure();
  // The handshake ran on the non-blocking socket; the mode is changed only afterwards, on the
  // socket the connection now holds.
  ASSERT_TRUE(ivra::setBlocking(c.socket(), 5000));
  // A body of several records: each write may take only part of it.
  std::string body(100000, 'x');
  // A TLS record carries at most 16384 bytes of plain text, so this body needs at least seven.
  // Content-Length has to match the body's size.
  std::string text = "POST /raw/echo HTTP/1.1\r\nHost: raw\r\nContent-Length: 100000\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < text.size()) {
    int n = c.write(reinterpret_cast<const uint8_t*>(text.data()) + sent, text.size() - sent);
    ASSERT_GT(n, 0);
    sent += size_t(n);
  }
  std::string got;
  uint8_t buf[16384];
  while (!answerComplete(got)) {
    int n = c.read(buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(reinterpret_cast<const char*>(buf), size_t(n));
  }
  // Finding the body unbroken in the echo shows that the partial writes were joined without a gap
  // or a repeat.
  EXPECT_NE(got.find(body), std::string::npos);
}

TEST_F(TlsClient, CertificatesAreChecked) {
  auto ctx = context();
  ASSERT_NE(ctx, nullptr);
  for (const char* portName : {"WRONG_HOST", "UNTRUSTED"}) {
    SCOPED_TRACE(portName);
    ivra::TlsConnection c;
    EXPECT_EQ(connect(c, *ctx, portName), ivra::TlsConnection::Handshake::Failed);
    // A text here marks the failure as one of the certificate check; a handshake that fails for
    // another reason leaves it empty, as the next test shows.
    EXPECT_NE(c.verifyErrorText(), "");
    EXPECT_NE(c.failure(), "");
  }
  // Without verification the same servers are accepted.
  ivra::TlsClientOptions open;
  open.verifyPeer = false;
  // Verification is an option of the context, so turning it off takes a second one and leaves the
  // first as it was.
  auto unchecked = context(open);
  ASSERT_NE(unchecked, nullptr);
  ivra::TlsConnection c;
  EXPECT_EQ(connect(c, *unchecked, "UNTRUSTED"), ivra::TlsConnection::Handshake::Done) << c.failure();

  // An address that cannot be checked as one is refused before any byte goes out.
  std::string error;
  ivra::TlsConnection zoned;
  // Calls start directly, because the connect helper would record the expected refusal as a test
  // failure.
  EXPECT_FALSE(zoned.start(*ctx, connectTcp("RAW_TLS"), "::1%1", &error));
  EXPECT_FALSE(zoned.active());
  EXPECT_NE(error, "");
}

TEST_F(TlsClient, HandshakeFailsTimesOutOrIsCancelled) {
  auto ctx = context();
  ASSERT_NE(ctx, nullptr);
  ivra::TlsConnection notTls;
  // This server does not speak TLS, so the handshake fails before any certificate is checked and
  // the verify text stays empty.
  EXPECT_EQ(connect(notTls, *ctx, "HTTP"), ivra::TlsConnection::Handshake::Failed);
  EXPECT_NE(notTls.failure(), "");
  EXPECT_EQ(notTls.verifyErrorText(), "");

  // The raw plain server waits for the end of a header block that never comes.
  ivra::TlsConnection silent;
  int64_t start = ivra::steadyMs();
  EXPECT_EQ(connect(silent, *ctx, "RAW", "127.0.0.1", 300), ivra::TlsConnection::Handshake::TimedOut);
  int64_t took = ivra::steadyMs() - start;
  // The clock starts before the TCP connect, so the measured time covers the whole 300 ms
  // deadline; the bound leaves 10 ms for rounding.
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 2000);

  // The flag is already set when the handshake begins, so it must end long before its 5000 ms
  // deadline and report Cancelled, not TimedOut.
  std::atomic<bool> cancel{true};
  ivra::TlsConnection cancelled;
  start = ivra::steadyMs();
  EXPECT_EQ(connect(cancelled, *ctx, "RAW", "127.0.0.1", 5000, &cancel), ivra::TlsConnection::Handshake::Cancelled);
  EXPECT_LT(ivra::steadyMs() - start, 1000);
}

TEST_F(TlsClient, RootsFromMemoryOrFile) {
  std::string pem;
  {
    FILE* f = std::fopen(caFile().c_str(), "rb");
    // The skip also leaves the test, so the reads below never see a null file.
    if (!f) GTEST_SKIP() << "CA file not readable by this program's C runtime";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) pem.append(buf, n);
    std::fclose(f);
  }
  ivra::TlsClientOptions fromMemory;
  fromMemory.roots.pem = pem;
  fromMemory.roots.file = "does-not-exist.pem";  // the text wins
  // The helper keeps these roots because the PEM text is not empty. The named file does not exist,
  // so success shows that a bad file name does no harm beside a usable text.
  auto ctx = context(fromMemory);
  ASSERT_NE(ctx, nullptr);
  ivra::TlsConnection c;
  EXPECT_EQ(connect(c, *ctx, "RAW_TLS"), ivra::TlsConnection::Handshake::Done) << c.failure();

  std::string error;
  ivra::TlsClientOptions garbage;
  garbage.roots.pem = "not a certificate";
  // create is called directly here, since the context helper would count the expected null as a
  // failure.
  EXPECT_EQ(ivra::TlsContext::create(garbage, &error), nullptr);
  EXPECT_EQ(error, "no certificate in the PEM text");
  ivra::TlsClientOptions missing;
  missing.roots.file = "does-not-exist.pem";
  EXPECT_EQ(ivra::TlsContext::create(missing, &error), nullptr);
  // error still held the earlier message before this call, so comparing the full text shows that
  // it was replaced.
  EXPECT_EQ(error, "cannot load CA file does-not-exist.pem");
}

}  // namespace
