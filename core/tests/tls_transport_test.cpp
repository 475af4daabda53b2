// The fallback transport against the stand-in's raw servers: framing, pooling, stale connections,
// verification failures and the bytes of the request.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/net_request.h"
#include "core/tests/devserver_client.h"
#include "core/tls_transport.h"

namespace {

// Byte i is the letter i % 26 places after 'a', so index 27 holds 'b'. Lost or swapped pieces of a
// body then tend to show, which a single repeated letter would hide.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

struct TlsTransport : ::testing::Test {
  net::CaBundle roots;
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with port 0.
    ASSERT_NE(devserver::port("RAW_TLS"), 0) << "run through devserver/tools/with-devserver.sh";
    roots.path = devserver::caFile();
    // Idle connections outlive a test. One left over from an earlier test would be reused here,
    // and the exact connection counts compared below would come out too low.
    net::closeIdleConnections();
    devserver::reset();
  }
  // Sends one exchange with the fixture's roots and returns the raw result, failures included.
  // Only POST gets a body and a content type; the port name and host can be varied separately,
  // which the certificate and server name tests need.
  net::TlsResult get(const std::string& target, const std::string& method = "GET", uint32_t limit = 16777216,
                     const char* portName = "RAW_TLS", const std::string& host = "127.0.0.1") {
    net::TlsExchange x;
    x.host = host;
    x.port = devserver::port(portName);
    x.method = method;
    x.target = target;
    x.limit = limit;
    if (method == "POST") {
      x.body = "{\"a\":1}";
      x.contentType = "application/json";
    }
    return net::tlsRequest(x, roots);
  }
};

TEST_F(TlsTransport, Framing) {
  // Each row is one answer shape with its byte limit. 70000 bytes fail at a limit of 69999, so
  // exceeding it by one byte is enough. The HEAD row passes with a limit of 100 although 500 bytes
  // are requested, because no body follows. Failed rows expect status 0, even where the server
  // sent a status line.
  struct Case {
    std::string target;
    std::string method;
    uint32_t limit;
    bool ok;
    int status;
    std::string body;  // checked when not empty
    std::string error;
  } cases[] = {
      {"/raw/json", "GET", 1000, true, 200, "", ""},
      {"/raw/continue", "POST", 1000, true, 200, "{\"ok\":true,\"after\":\"continue\"}", ""},
      {"/raw/chunked?bytes=204800", "GET", 16777216, true, 200, pattern(204800), ""},
      {"/raw/chunked?bytes=204800&trailer=1", "GET", 16777216, true, 200, pattern(204800), ""},
      {"/raw/chunked?bytes=300000", "GET", 100000, false, 0, "", "too-big"},
      {"/raw/length?bytes=70000", "GET", 16777216, true, 200, pattern(70000), ""},
      {"/raw/length?bytes=70000", "GET", 69999, false, 0, "", "too-big"},
      {"/raw/close-delimited?bytes=50000", "GET", 16777216, true, 200, pattern(50000), ""},
      {"/raw/no-content", "GET", 100, true, 204, "", ""},
      {"/raw/not-modified", "GET", 100, true, 304, "", ""},
      {"/raw/length?bytes=500", "HEAD", 100, true, 200, "", ""},
      {"/raw/http10", "GET", 100, true, 200, "{\"ok\":true,\"v\":\"1.0\"}", ""},
      {"/raw/close-mid-body", "GET", 1000, false, 0, "", "recv-body"},
      {"/raw/bad-status", "GET", 1000, false, 0, "", "bad-response"},
      {"/raw/huge-headers", "GET", 1000, false, 0, "", "recv-headers"},
      {"/raw/nothing-here", "GET", 1000, true, 404, "{\"ok\":false,\"error\":\"not-found\"}", ""},
  };
  for (const auto& c : cases) {
    net::TlsResult r = get(c.target, c.method, c.limit);
    EXPECT_EQ(r.ok, c.ok) << c.target << " " << r.error;
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.error, c.error) << c.target;
    if (!c.body.empty()) {
      // Compared inside EXPECT_TRUE so that a mismatch reports the size instead of printing bodies
      // of up to 204800 bytes.
      EXPECT_TRUE(r.body == c.body) << c.target << " got " << r.body.size() << " bytes";
    }
    // An empty expected body means unchecked above, so the answers that must not carry one are
    // checked here.
    if (c.method == "HEAD" || c.status == 204 || c.status == 304) {
      EXPECT_EQ(r.body, "") << c.target;
    }
  }
}

TEST_F(TlsTransport, KeepAliveAnswersAreReusedOthersNot) {
  // The counter is not reset between tests, so only the difference is compared.
  const unsigned before = net::tlsTransportStats().connectionsOpened;
  for (const char* t : {"/raw/json", "/raw/no-content", "/raw/chunked?bytes=3000", "/raw/json"})
    ASSERT_TRUE(get(t).ok) << t;
  // A HEAD answer can announce a length without sending those bytes. Waiting for them would stall
  // the request, and the connection must stay usable afterwards.
  ASSERT_TRUE(get("/raw/length?bytes=10", "HEAD").ok);
  EXPECT_EQ(devserver::connections("rawTls"), 1);
  EXPECT_EQ(net::tlsTransportStats().connectionsOpened - before, 1u);
  EXPECT_EQ(net::tlsTransportStats().idleConnections, 1u);

  for (const char* t : {"/raw/close-delimited?bytes=10", "/raw/connection-close", "/raw/http10"}) {
    ASSERT_TRUE(get(t).ok) << t;
    EXPECT_EQ(net::tlsTransportStats().idleConnections, 0u) << t;
  }
  ASSERT_TRUE(get("/raw/json").ok);
  // The first of the three closing answers still arrives on connection 1, left idle by the HEAD.
  // The next two need connections 2 and 3, and this last request opens the fourth.
  EXPECT_EQ(devserver::connections("rawTls"), 4);
  net::closeIdleConnections();
  EXPECT_EQ(net::tlsTransportStats().idleConnections, 0u);
}

TEST_F(TlsTransport, StaleConnectionRetriedOnceForIdempotentRequestsOnly) {
  // GET: the second request dies unanswered on the reused connection and is sent again on a new one.
  ASSERT_TRUE(get("/raw/stale").ok);
  net::TlsResult again = get("/raw/stale");
  EXPECT_TRUE(again.ok) << again.error;
  // Three requests reach the server: the first, the unanswered one on the reused connection, and
  // its repeat on the second connection.
  EXPECT_EQ(devserver::rawRequests("/raw/stale"), 3);
  EXPECT_EQ(devserver::connections("rawTls"), 2);

  // POST: the server may have acted on it, so it is not sent a second time.
  net::closeIdleConnections();
  devserver::reset();
  ASSERT_TRUE(get("/raw/stale", "POST").ok);
  net::TlsResult post = get("/raw/stale", "POST");
  EXPECT_FALSE(post.ok);
  EXPECT_EQ(post.error, "recv-headers");
  // One answered POST and one unanswered; a third would mean that the transport had repeated it.
  EXPECT_EQ(devserver::rawRequests("/raw/stale"), 2);
}

TEST_F(TlsTransport, ConnectionClosedWhileIdleIsNotReused) {
  ASSERT_TRUE(get("/raw/idle-close?ms=20").ok);
  // The server is asked to close after 20 ms; the longer sleep gives that close time to arrive
  // before the next request.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A POST is not repeated after a lost answer, so success with exactly one request shows that the
  // dead connection was noticed before anything was sent on it.
  net::TlsResult post = get("/raw/json", "POST");
  EXPECT_TRUE(post.ok) << post.error;
  EXPECT_EQ(devserver::rawRequests("/raw/json"), 1);
  EXPECT_EQ(devserver::connections("rawTls"), 2);
}

TEST_F(TlsTransport, VerificationAndConnectFailures) {
  net::TlsResult wrongHost = get("/raw/json", "GET", 1000, "WRONG_HOST");
  EXPECT_FALSE(wrongHost.ok);
  // rfind with position 0 tests for a prefix only; the rest of the message may vary.
  EXPECT_EQ(wrongHost.error.rfind("tls-handshake: ", 0), 0u) << wrongHost.error;
  EXPECT_NE(wrongHost.error.find("(verify: "), std::string::npos) << wrongHost.error;

  net::TlsResult untrusted = get("/raw/json", "GET", 1000, "UNTRUSTED");
  EXPECT_FALSE(untrusted.ok);
  EXPECT_NE(untrusted.error.find("(verify: "), std::string::npos) << untrusted.error;
  EXPECT_EQ(devserver::rawRequests("/raw/json"), 0);  // nothing was sent to either

  net::TlsResult plain = get("/raw/json", "GET", 1000, "HTTP");  // not TLS at all
  EXPECT_EQ(plain.error.rfind("tls-handshake: ", 0), 0u) << plain.error;

  // The .invalid top-level domain is reserved and never resolves, so this fails at name lookup,
  // before any connection.
  EXPECT_EQ(get("/raw/json", "GET", 1000, "RAW_TLS", "no-such-host.invalid").error, "dns");

  // Roots that cannot be loaded must fail with their own error, both for a path without a file and
  // for a bundle with neither path nor text. The server does listen on this port, so the error
  // cannot come from the connection.
  net::CaBundle missing{"does-not-exist.pem", ""};
  net::TlsExchange x;
  x.host = "127.0.0.1";
  x.port = devserver::port("RAW_TLS");
  x.method = "GET";
  x.target = "/raw/json";
  x.limit = 100;
  EXPECT_EQ(net::tlsRequest(x, missing).error, "no-root-certificates");
  EXPECT_EQ(net::tlsRequest(x, net::CaBundle{}).error, "no-root-certificates");
  x.port = 1;  // nothing listens there
  EXPECT_EQ(net::tlsRequest(x, roots).error, "connect");
}

TEST_F(TlsTransport, RootsFromMemory) {
  std::string pem;
  {
    FILE* f = std::fopen(roots.path.c_str(), "rb");
    if (!f) GTEST_SKIP() << "CA file not readable by this program's C runtime";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) pem.append(buf, n);
    std::fclose(f);
  }
  // The path names no file, so the request can succeed only if the roots come from the text.
  net::CaBundle mem{"memory:test-root", pem};
  net::TlsExchange x;
  x.host = "127.0.0.1";
  x.port = devserver::port("RAW_TLS");
  x.method = "GET";
  x.target = "/raw/json";
  x.limit = 1000;
  EXPECT_TRUE(net::tlsRequest(x, mem).ok);
  EXPECT_EQ(net::tlsRequest(x, net::CaBundle{"memory:garbage", "not a certificate"}).error, "no-root-certificates");
}

TEST_F(TlsTransport, ServerNameSentForHostNamesOnly) {
  net::TlsResult byIp = get("/raw/echo");
  net::TlsResult byName = get("/raw/echo", "GET", 100000, "RAW_TLS", "localhost");
  ASSERT_TRUE(byIp.ok) << byIp.error;
  ASSERT_TRUE(byName.ok) << byName.error;
  JsonValue a, b;
  ASSERT_TRUE(app::parseJson(byIp.body, a));
  ASSERT_TRUE(app::parseJson(byName.body, b));
  EXPECT_TRUE(a.find("sni")->isNull());
  EXPECT_EQ(b.getString("sni"), "localhost");
}

TEST_F(TlsTransport, ClientRequestBytes) {
  net::Request r;
  r.method = "POST";
  r.host = u"127.0.0.1";
  r.port = devserver::port("RAW_TLS");
  r.basePath = u"/raw";
  // Joined to the base path, this becomes /raw/echo. The space turns into %20 and the two UTF-8
  // bytes into %D9%85, while the separators ?, = and & stay as they are.
  r.path = "/echo?q=a b&u=\xD9\x85";
  r.body = "{\"sessionId\":\"S\"}";
  // The last header has no line ending of its own; it must still arrive as a separate header,
  // ahead of Content-Type.
  r.options.extraHeaders = "X-Ivra-Session-Id: S\r\nX-Last: 1";
  net::sendWithTls(r, roots);
  ASSERT_TRUE(r.reply.transportOk);
  EXPECT_EQ(r.reply.status, 200);
  JsonValue echo;
  ASSERT_TRUE(app::parseJson(r.reply.body, echo));
  EXPECT_EQ(echo.getString("method"), "POST");
  EXPECT_EQ(echo.getString("target"), "/raw/echo?q=a%20b&u=%D9%85");
  EXPECT_EQ(echo.getString("body"), r.body);
  // A vector of pairs, not a map, so the comparison also covers the order of the headers and
  // repeated names.
  std::vector<std::pair<std::string, std::string>> headers;
  for (const JsonValue& h : echo.find("headers")->items()) headers.emplace_back(h.items()[0].text(), h.items()[1].text());
  std::vector<std::pair<std::string, std::string>> want = {
      {"Host", "127.0.0.1:" + std::to_string(r.port)},
      {"User-Agent", "Ivra/1.0"},
      {"ngrok-skip-browser-warning", "true"},
      {"Accept", "application/json"},
      {"X-Ivra-Session-Id", "S"},
      {"X-Last", "1"},
      {"Content-Type", "application/json; charset=utf-8"},
      {"Content-Length", std::to_string(r.body.size())},
  };
  EXPECT_EQ(headers, want);

  // With no base path set, the path alone forms the target. Asking for the raw body changes the
  // Accept header from JSON to anything.
  net::Request raw;
  raw.method = "GET";
  raw.host = u"127.0.0.1";
  raw.port = devserver::port("RAW_TLS");
  raw.path = "/raw/echo";
  raw.options.rawBody = true;
  net::sendWithTls(raw, roots);
  ASSERT_TRUE(raw.reply.transportOk);
  JsonValue e2;
  ASSERT_TRUE(app::parseJson(raw.reply.body, e2));
  bool acceptAll = false, contentLength = false;
  for (const JsonValue& h : e2.find("headers")->items()) {
    acceptAll |= h.items()[0].text() == "Accept" && h.items()[1].text() == "*/*";
    contentLength |= h.items()[0].text() == "Content-Length";
  }
  EXPECT_TRUE(acceptAll);
  EXPECT_FALSE(contentLength);  // a GET without a body
}

TEST_F(TlsTransport, ConcurrentRequests) {
  std::vector<std::thread> threads;
  // Each thread adds only to its own element, so the counts need no lock; they are read after the
  // joins.
  std::vector<int> ok(12, 0);
  for (int i = 0; i < 12; ++i)
    threads.emplace_back([&, i] {
      // Threads 0, 3, 6 and 9 fetch chunked bodies and the other eight short JSON, so both kinds
      // of answer compete for pooled connections.
      for (int k = 0; k < 5; ++k) ok[i] += get(i % 3 ? "/raw/json" : "/raw/chunked?bytes=20000").ok ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ok[i], 5) << i;
  // Twelve threads may have up to twelve connections open at once, but no more than six may remain
  // idle afterwards.
  EXPECT_LE(net::tlsTransportStats().idleConnections, 6u);
}

}  // namespace
