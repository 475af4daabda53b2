// The HTTP client's portable rules: reply verdicts, address splitting, the header policy with the
// private-token cache, the fallback transport's request bytes and its idle pool.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/tests/freed_watch.h"
#include "base/text.h"
#include "core/http_request_text.h"
#include "core/net_private_tokens.h"
#include "core/net_reply.h"
#include "core/net_request.h"
#include "core/net_url.h"
#include "core/tls_connection.h"

namespace {

// Builds a Reply by hand, as if a transport had filled it. jsonOk stays false both for an empty
// body and for one that does not parse, so "" and "not json" give the same state.
net::Reply reply(bool transport, int status, const std::string& body) {
  net::Reply r;
  r.transportOk = transport;
  r.status = status;
  r.body = body;
  r.jsonOk = !body.empty() && app::parseJson(body, r.json);
  return r;
}

// The rows fix an order of precedence. A transport failure wins over any status and body, so 200
// with "ok":true still gives "network-error". Next the status must lie in 200 to 299, and a body
// whose first "ok" is the boolean false turns even a 200 into a failure. For the code, a non-empty
// "error" member wins over the status: 404 with "not-found" gives "not-found", while 401 with an
// empty "error" falls back to "http-401".
TEST(NetReply, VerdictAndErrorCode) {
  struct Case {
    bool transport;
    int status;
    std::string body;
    bool ok;
    std::string code;
  } cases[] = {
      {false, 0, "", false, "network-error"},
      {false, 200, "{\"ok\":true}", false, "network-error"},  // e.g. stopped for size
      {true, 200, "{}", true, ""},
      {true, 204, "", true, ""},
      {true, 200, "{\"ok\":false,\"error\":\"room-locked\"}", false, "room-locked"},
      {true, 200, "{\"ok\":false}", false, ""},
      {true, 200, "{\"ok\":true,\"ok\":false}", true, ""},  // the first "ok" decides
      {true, 200, "{\"ok\":\"false\"}", true, ""},          // only the boolean false fails
      {true, 200, "[false]", true, ""},
      {true, 200, "not json", true, ""},
      {true, 500, "<html><body>Internal</body></html>", false, "http-500"},
      {true, 404, "{\"ok\":false,\"error\":\"not-found\"}", false, "not-found"},
      {true, 401, "{\"error\":\"\"}", false, "http-401"},
      {true, 302, "", false, ""},
      {true, 199, "{}", false, ""},
      {true, 300, "{}", false, ""},
  };
  for (const auto& c : cases) {
    net::Reply r = reply(c.transport, c.status, c.body);
    EXPECT_EQ(r.ok(), c.ok) << c.status << " " << c.body;
    EXPECT_EQ(r.errorCode(), c.code) << c.status << " " << c.body;
  }
  // A Reply that nothing has filled in counts as a failure, so a request that never got an answer
  // cannot pass for a good one.
  EXPECT_FALSE(net::Reply{}.ok());
}

// Zero stays zero and small positive limits are kept. Negative values do not mean a small limit:
// they give the same ceiling as INT_MAX, 134217728 bytes or 128 MiB. The default of 16777216 bytes
// is 16 MiB.
TEST(NetReply, ResponseLimit) {
  EXPECT_EQ(net::effectiveResponseLimit(0), 0u);
  EXPECT_EQ(net::effectiveResponseLimit(1), 1u);
  EXPECT_EQ(net::effectiveResponseLimit(net::kDefaultMaxResponseBytes), 16777216u);
  EXPECT_EQ(net::effectiveResponseLimit(-1), 134217728u);
  EXPECT_EQ(net::effectiveResponseLimit(INT_MIN), 134217728u);
  EXPECT_EQ(net::effectiveResponseLimit(INT_MAX), 134217728u);
}

TEST(NetUrl, Split) {
  struct Case {
    std::string url;
    bool ok;
    // Rows that must fail give just the address and false. These defaults fill the rest, which the
    // loop does not compare for them.
    bool https = false;
    std::string host = "";
    int port = 0;
    std::string path = "", query = "";
  } cases[] = {
      {"https://h", true, true, "h", 443, "", ""},
      {"http://127.0.0.1:8080/a/b?x=1&y=2#frag", true, false, "127.0.0.1", 8080, "/a/b", "?x=1&y=2"},
      {"HTTPS://Api.Example:1/", true, true, "Api.Example", 1, "/", ""},
      {"https://[::1]:8443/p?q", true, true, "::1", 8443, "/p", "?q"},
      {"https://[2001:db8::7]/", true, true, "2001:db8::7", 443, "/", ""},
      {"https://user:pw@h:99/x", true, true, "h", 99, "/x", ""},
      {"https://h?only=query", true, true, "h", 443, "", "?only=query"},
      {"http://h:/x", true, false, "h", 80, "/x", ""},
      {"https://", true, true, "", 443, "", ""},
      {"ftp://h/x", false},
      {"h/x", false},
      {"https://h:0/", false},
      {"https://h:65536/", false},
      {"https://h:12a/", false},
      {"https://[::1/", false},
      {"https://[::1]x/", false},
      {"https://[zz::1]/", false},
      {"https://" + std::string(256, 'a') + "/", false},
      {"https://h/" + std::string(1023, 'p'), false},
  };
  for (const auto& c : cases) {
    net::UrlParts u;
    bool ok = net::splitUrl(c.url, u, 1023, 1023);
    EXPECT_EQ(ok, c.ok) << c.url;
    // The parts are compared only when the split succeeded and was meant to; a wrong verdict has
    // already been reported by the check above.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(u.https, c.https) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.path, c.path) << c.url;
    EXPECT_EQ(u.query, c.query) << c.url;
  }
  net::UrlParts u;
  // The largest sizes that still pass: a host of 255 characters and a path of 1023, its slash
  // included. The last two rows of the table are each one character longer and fail.
  EXPECT_TRUE(net::splitUrl("https://" + std::string(255, 'a') + "/" + std::string(1022, 'p'), u, 1023, 1023));
}

TEST(NetUrl, IpLiteralsAndHostHeader) {
  // "::" may stand for a single group, as in "1:2:3:4:5:6:7::", and a dotted IPv4 tail is accepted
  // at the end of an IPv6 address. Literals are given without brackets, the form splitUrl leaves
  // in host.
  for (const char* yes : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "::1", "::", "1::", "fe80::1:2", "1:2:3:4:5:6:7:8",
                          "::ffff:10.0.0.1", "1:2:3:4:5:6:7::"})
    EXPECT_TRUE(net::isIpLiteral(yes)) << yes;
  // The near misses: a part above 255, too few or too many parts, a part with too many digits, a
  // lone colon at either end, a second "::", and trailing letters.
  for (const char* no : {"", "localhost", "256.0.0.1", "1.2.3", "1.2.3.4.5", "1.2.3.", "01234.1.1.1", ":1",
                         "1:", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::", "g::1", "api.example", "1.2.3.4a"})
    EXPECT_FALSE(net::isIpLiteral(no)) << no;
  // IPv6 addresses get their brackets back, since a port added after "::1" could not be told from
  // another group. RequestBytes shows the result, "[::1]:8443".
  EXPECT_EQ(net::hostForHeader("::1"), "[::1]");
  EXPECT_EQ(net::hostForHeader("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(net::hostForHeader("api.example"), "api.example");
}

TEST(NetBaseAddress, ParseKeepsOldOnFailure) {
  net::BaseAddress b;
  // url keeps the text exactly as given, while basePath loses its trailing slashes, "/base/v1///"
  // becoming "/base/v1". Request paths bring their own leading slash, so joining the two gives no
  // double one.
  ASSERT_TRUE(net::parseBaseUrl("https://api.example:8443/base/v1///", b));
  EXPECT_EQ(b.url, "https://api.example:8443/base/v1///");
  EXPECT_EQ(b.host, u"api.example");
  EXPECT_EQ(b.port, 8443);
  EXPECT_TRUE(b.https);
  EXPECT_EQ(b.basePath, u"/base/v1");
  // The same b is passed again on purpose: a failed parse must not disturb the address already in
  // use.
  for (const char* bad : {"https://", "nonsense", "ftp://x/", ""}) {
    EXPECT_FALSE(net::parseBaseUrl(bad, b)) << bad;
    EXPECT_EQ(b.host, u"api.example");
  }
  // A good parse replaces what the earlier one set: https turns false and the base path becomes
  // empty, with nothing left of "/base/v1".
  ASSERT_TRUE(net::parseBaseUrl("http://127.0.0.1:5000", b));
  EXPECT_FALSE(b.https);
  EXPECT_EQ(b.basePath, u"");

  // Checks the built-in constant itself: it must parse, use https on the default port and carry no
  // path.
  net::BaseAddress builtIn;
  ASSERT_TRUE(net::parseBaseUrl(net::kBuiltInApiBaseUrl, builtIn));
  EXPECT_TRUE(builtIn.https);
  EXPECT_EQ(builtIn.port, 443);
  EXPECT_EQ(builtIn.basePath, u"");
}

TEST(NetBaseAddress, Loopback) {
  for (const char16_t* yes : {u"127.0.0.1", u"127.1.2.3", u"localhost", u"LocalHost", u"::1"})
    EXPECT_TRUE(net::isLoopbackHost(yes));
  // Neither a leading "127." nor a leading "localhost" is enough, since such names can belong to
  // any host.
  for (const char16_t* no : {u"128.0.0.1", u"127.example", u"api.example", u"", u"::2", u"localhost.example"})
    EXPECT_FALSE(net::isLoopbackHost(no));
}

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-x";  // 43 characters

// GoogleTest makes a new fixture for each test, so the base address and the cache start afresh.
// The token is stored under session "S" alone; requests naming "OTHER" must go without it.
struct Policy : ::testing::Test {
  net::BaseAddress base;
  net::PrivateTokenCache tokens;
  // A failed ASSERT here keeps the test body from running, so no test works with an unset base
  // address.
  void SetUp() override {
    ASSERT_TRUE(net::parseBaseUrl("https://api.example/base", base));
    tokens.remember("S", kToken);
  }
  // Runs the header policy and address resolution without sending anything. The method is POST
  // throughout, and the result is what a transport would be given.
  std::unique_ptr<net::Request> make(const std::string& url, const std::string& body = "",
                                     const std::string& extra = "", bool raw = false) {
    net::RequestOptions o;
    o.extraHeaders = extra;
    o.rawBody = raw;
    return net::prepareRequest("POST", url, body, o, base, tokens);
  }
  // Looks for the complete line, cached token and CR LF included, so a caller's own
  // "X-Ivra-Private-Token: mine" does not count.
  static bool hasToken(const net::Request& r) {
    return r.options.extraHeaders.find("X-Ivra-Private-Token: " + kToken + "\r\n") != std::string::npos;
  }
};

// A token is added when three things hold: the request goes to the base's scheme, host and port;
// its path is /api/v1/upload or lies below /api/v1/room/; and its session has a cached token. A
// caller's own token line, in any case of letters, stops the addition. An explicit :443 still
// equals the base, but port 444, plain http or another spelling of the host does not.
TEST_F(Policy, PrivateTokenGoesToApiRoomAndUploadRequestsOfThatSession) {
  struct Case {
    std::string url, body, extra;
    bool raw;
    bool token;
  } cases[] = {
      {"/api/v1/room/message", "{\"sessionId\":\"S\",\"text\":\"hi\"}", "", false, true},
      {"/api/v1/room/message", "{\"sessionId\":\"OTHER\"}", "", false, false},
      {"/api/v1/room/state?a=1&sessionId=S&b=2", "", "", false, true},
      {"/api/v1/room/state?sessionId=S", "", "", false, true},
      {"/api/v1/upload", "", "X-Ivra-Session-Id: S\r\n", false, true},
      {"/api/v1/upload", "", "x-ivra-session-id: S", false, true},
      {"/api/v1/room/image/x", "", "X-IVRA-SESSION-ID: S\r\nAccept-Language: ar\r\n", false, true},
      {"/api/v1/rooms", "{\"sessionId\":\"S\"}", "", false, false},
      {"/api/v1/roomx/a", "{\"sessionId\":\"S\"}", "", false, false},
      {"/api/v1/upload/more", "{\"sessionId\":\"S\"}", "", false, false},
      {"/api/v1/room/message", "{\"sessionId\":\"S\"}", "X-Ivra-Private-Token: mine\r\n", false, false},
      {"/api/v1/room/message", "{\"sessionId\":\"S\"}", "x-ivra-private-token: mine\r\n", false, false},
      {"/api/v1/room/message", "{\"sessionId\":\"S\"}", "", true, false},  // raw bodies are not read
      {"/api/v1/room/message?sessionId=S", "{\"sessionId\":\"S\"}", "", true, true},
      {"/api/v1/room/message?sessionId=OTHER", "{\"sessionId\":\"S\"}", "", false, true},  // body first
      {"https://api.example/api/v1/room/message", "{\"sessionId\":\"S\"}", "", false, true},
      {"https://api.example:443/api/v1/room/message", "{\"sessionId\":\"S\"}", "", false, true},
      {"https://api.example:444/api/v1/room/message", "{\"sessionId\":\"S\"}", "", false, false},
      {"http://api.example/api/v1/room/message", "{\"sessionId\":\"S\"}", "", false, false},
      {"https://API.example/api/v1/room/message", "{\"sessionId\":\"S\"}", "", false, false},
  };
  for (const auto& c : cases) {
    auto r = make(c.url, c.body, c.extra, c.raw);
    EXPECT_EQ(hasToken(*r), c.token) << c.url << " " << c.body << " [" << c.extra << "]";
    size_t count = 0;
    // Counts token lines whatever their case, so a caller's lower-case line followed by an added
    // one would show up as 2. Each pass restarts one character after the last hit.
    for (size_t p = 0;
         (p = app::toLowerAscii(r->options.extraHeaders).find("x-ivra-private-token:", p)) != std::string::npos; ++p)
      ++count;
    EXPECT_LE(count, 1u) << c.url;
  }
}

TEST_F(Policy, ExtraHeadersNeverLeaveForAnotherHost) {
  // Another host gets none of the caller's headers, not even X-Secret, since they may carry a
  // session id. Its basePath is empty because "/base" belongs to the API address.
  auto other = make("https://cdn.example/pic.png", "", "X-Ivra-Session-Id: S\r\nX-Secret: 1\r\n");
  EXPECT_FALSE(other->forApi);
  EXPECT_EQ(other->options.extraHeaders, "");
  EXPECT_EQ(other->host, u"cdn.example");
  EXPECT_EQ(other->basePath, u"");
  EXPECT_EQ(other->path, "/pic.png");

  // The counterpart: on the API host the lines pass unchanged. No token line joins them, as the
  // path is not below /api/v1/room/ and no session is named.
  auto api = make("/api/v1/rooms", "", "X-Custom: 1\r\n");
  EXPECT_TRUE(api->forApi);
  EXPECT_EQ(api->options.extraHeaders, "X-Custom: 1\r\n");
  EXPECT_EQ(api->host, u"api.example");
  EXPECT_EQ(api->basePath, u"/base");
}

TEST_F(Policy, AddressResolution) {
  // An absolute address that cannot be split does not make prepareRequest fail: the request is
  // pointed at "/invalid-url" on the base host, so the caller still gets a Request back.
  auto bad = make("https://[oops/x", "", "X-A: 1\r\n");
  EXPECT_EQ(bad->path, "/invalid-url");
  EXPECT_EQ(bad->host, u"api.example");
  EXPECT_TRUE(bad->forApi);

  // A request target must begin with a slash, so one is put before a query that has no path.
  auto noPath = make("https://cdn.example?x=1");
  EXPECT_EQ(noPath->path, "/?x=1");

  // The fragment is dropped, as HTTP does not send it, and the query stays joined to the path. The
  // host is kept without its brackets.
  auto v6 = make("http://[::1]:8080/a?b#c");
  EXPECT_EQ(v6->host, u"::1");
  EXPECT_EQ(v6->port, 8080);
  EXPECT_FALSE(v6->https);
  EXPECT_EQ(v6->path, "/a?b");

  auto relative = make("api/x");  // not absolute: kept as given, on the base
  EXPECT_EQ(relative->path, "api/x");
  EXPECT_TRUE(relative->forApi);
}

TEST_F(Policy, TokenLineStartsOnItsOwnLine) {
  // The caller's line has no CR LF. Were it not added, the token would become part of the X-Trace
  // value, "7X-Ivra-Private-Token: ...".
  auto r = make("/api/v1/room/typing", "{\"sessionId\":\"S\"}", "X-Trace: 7");
  EXPECT_EQ(r->options.extraHeaders, "X-Trace: 7\r\nX-Ivra-Private-Token: " + kToken + "\r\n");
}

// Adding the token line, and looking for the session id and an existing token line, leave no
// freed copy of the cached token or of a caller's own token line; the worker's forgetSentParts
// wipes the body and the lines as soon as the exchange is over. The test's own copies are wiped.
TEST_F(Policy, TokensLeaveNoCopyInFreedMemory) {
  // secret is the text looked for in freed memory: the cached token in the first row, the caller's
  // own in the second.
  struct Case {
    std::string path, body, extra, secret;
    bool raw;
  } cases[] = {
      {"/api/v1/room/typing", "{\"sessionId\":\"S\"}", "X-Trace: 7", kToken, false},  // the line lacks its CR LF
      {"/api/v1/upload", "", "X-Ivra-Session-Id: S\r\nx-ivra-private-token: 0caller0own0token0kept0in0its0line\r\n",
       "0caller0own0token0kept0in0its0line", true},
  };
  // Not const, because c.extra is wiped at the end of each pass.
  for (auto& c : cases) {
    net::RequestOptions o;
    o.extraHeaders = c.extra;
    o.rawBody = c.raw;
    {
      // The watch starts after the options are filled, so it covers what prepareRequest and the
      // Request do. The inner block destroys the Request before the count is read, which brings
      // its own buffers into the check.
      wipe_watch::FreedWatch watch{std::string_view(c.secret)};
      {
        auto r = net::prepareRequest("POST", c.path, c.body, o, base, tokens);
        EXPECT_NE(r->options.extraHeaders.find(c.secret), std::string::npos) << c.path;
        // Must come before forgetSentParts, which empties the body and header lines the id is read
        // from.
        EXPECT_EQ(net::sessionIdOf(*r), "S");
        r->forgetSentParts();
        EXPECT_TRUE(r->options.extraHeaders.empty());
        EXPECT_TRUE(r->body.empty());
      }
      EXPECT_EQ(watch.unwiped(), 0) << c.path;
    }
    app::secureWipe(o.extraHeaders);
    app::secureWipe(c.extra);
  }
}

// The body comes first, then the query, then the header line. An empty value counts as missing and
// passes the search on to the next place.
TEST(NetSessionId, LookupOrder) {
  net::Request r;
  r.body = "{\"sessionId\":12}";
  r.path = "/p?sessionId=Q&x=1";
  r.options.extraHeaders = "X-Ivra-Session-Id: H\r\n";
  EXPECT_EQ(net::sessionIdOf(r), "12");  // a number member reads as its text
  r.body = "{\"sessionId\":\"\"}";
  EXPECT_EQ(net::sessionIdOf(r), "Q");
  r.path = "/p?sessionId=&x=1";
  EXPECT_EQ(net::sessionIdOf(r), "H");
  // The header name matches in any case, and the last line may lack its CR LF.
  r.options.extraHeaders = "x-ivra-session-id: H2";
  EXPECT_EQ(net::sessionIdOf(r), "H2");
  r.options.extraHeaders.clear();
  EXPECT_EQ(net::sessionIdOf(r), "");
  // A body that does not parse is passed over rather than ending the search, so the query still
  // supplies "Z".
  r.body = "{broken";
  r.path = "/p?sessionId=Z";
  EXPECT_EQ(net::sessionIdOf(r), "Z");
}

// The length must be exactly 43: one character less and one more both fail.
TEST(NetTokens, Shape) {
  EXPECT_TRUE(net::isPrivateToken(kToken));
  EXPECT_FALSE(net::isPrivateToken(kToken.substr(1)));
  EXPECT_FALSE(net::isPrivateToken(kToken + "a"));
  // Each bad character replaces one in the middle, so the length stays 43 and only the character
  // check can refuse it. That holds for '\0' too, as std::string counts it. The message prints the
  // code, since '\r' would be unreadable.
  for (char bad : {'+', '/', '=', ' ', '.', '\r', '\0'}) {
    std::string t = kToken;
    t[10] = bad;
    EXPECT_FALSE(net::isPrivateToken(t)) << int(bad);
  }
}

TEST(NetTokens, HeaderLines) {
  const std::string token(43, 'T');
  EXPECT_EQ(net::privateTokenHeaders("s-1", token), "X-Ivra-Session-Id: s-1\r\nX-Ivra-Private-Token: " + token + "\r\n");
  EXPECT_EQ(net::privateTokenHeaders("", token), "X-Ivra-Private-Token: " + token + "\r\n");
  EXPECT_EQ(net::privateTokenHeaders("s-1", ""), "") << "no token, no lines";
  // A string that grows frees its smaller buffers with part of the token still in them; equal
  // capacity and size speak for a single allocation.
  const std::string lines = net::privateTokenHeaders("s-1", token);
  EXPECT_EQ(lines.capacity(), lines.size()) << "written into a buffer of its final size";
}

TEST(NetTokens, FullCacheDropsSmallestSessionIdNotOldest) {
  net::PrivateTokenCache c;
  // The ids run from "m100" to "m162". With three digits each, their text order equals their
  // number order, and "b-newest" sorts before them all.
  for (int i = 0; i < 63; ++i) c.remember("m" + std::to_string(100 + i), kToken);
  c.remember("b-newest", kToken);  // the 64th entry: the newest, and the smallest id
  ASSERT_EQ(c.size(), 64u);
  c.remember("m100", kToken);  // replacing an entry does not evict
  EXPECT_EQ(c.size(), 64u);
  EXPECT_NE(c.find("b-newest"), nullptr);
  // The 65th id forces one out. The choice goes by the order of the ids, not by age, so the entry
  // added last before it is the one lost.
  c.remember("z-65th", kToken);
  EXPECT_EQ(c.size(), 64u);
  EXPECT_EQ(c.find("b-newest"), nullptr);
  EXPECT_NE(c.find("m100"), nullptr);  // the oldest stays
  EXPECT_NE(c.find("z-65th"), nullptr);
}

// Replaced, evicted and cleared tokens are wiped.
TEST(NetTokens, CacheLeavesNoCopyInFreedMemory) {
  const std::string first = "first-token-of-the-session-S-kept-43-chars", second(43, 'q');
  // The cache lives in the inner block, so memory freed by its destructor is checked as well.
  wipe_watch::FreedWatch watch{std::string_view(first)};
  {
    net::PrivateTokenCache c;
    c.remember("S", first);
    c.remember("S", second);  // replaced
    c.remember("A", first);
    for (int i = 0; i < 64; ++i) c.remember("m" + std::to_string(i), second);  // "A" is evicted
    EXPECT_EQ(c.find("A"), nullptr);
    c.remember("B", first);
    c.clear();
    EXPECT_EQ(c.size(), 0u);
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

// Caching needs all of these together: the exact login path, a request to the API, a reply that is
// ok(), a session id that is not empty, and a token of the right shape. A query on the path is
// enough to miss the match.
TEST(NetTokens, LearntOnlyFromSuccessfulApiLogin) {
  struct Case {
    std::string path;
    bool forApi;
    int status;
    std::string body;
    bool cached;
  } cases[] = {
      {"/api/v1/room/login", true, 200, "{\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken + "\"}", true},
      {"/api/v1/room/login", true, 200,
       "{\"ok\":false,\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken + "\"}", false},
      {"/api/v1/room/login", true, 500, "{\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken + "\"}", false},
      {"/api/v1/room/login", true, 200, "{\"sessionId\":\"\",\"privateMediaAuthToken\":\"" + kToken + "\"}", false},
      {"/api/v1/room/login", true, 200, "{\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken.substr(1) + "\"}",
       false},
      {"/api/v1/room/login", true, 200, "{\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken + "x\"}", false},
      {"/api/v1/room/login?x=1", true, 200, "{\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken + "\"}",
       false},
      {"/api/v1/room/login", false, 200, "{\"sessionId\":\"S1\",\"privateMediaAuthToken\":\"" + kToken + "\"}", false},
  };
  for (const auto& c : cases) {
    // A new cache for each row, or the "S1" stored by the first row would make the later ones look
    // cached.
    net::PrivateTokenCache cache;
    net::Request r;
    r.path = c.path;
    r.forApi = c.forApi;
    r.reply = reply(true, c.status, c.body);
    net::noteLoginReply(r, cache);
    EXPECT_EQ(cache.find("S1") != nullptr, c.cached) << c.path << " " << c.body;
  }
}

TEST(HttpRequestText, EscapeTarget) {
  // '%' passes unchanged, so a target that is already escaped is not escaped twice: "%20" stays
  // "%20". Bytes outside ASCII are escaped one by one, the two bytes of the UTF-8 letter giving
  // "%C3%BC".
  EXPECT_EQ(net::escapeRequestTarget("/a b/\xC3\xBC?x=[1]&y=@~!$'()*+,;:#%"), "/a%20b/%C3%BC?x=[1]&y=@~!$'()*+,;:#%");
  // The length 13 is given because the text ends in a NUL that belongs to the input. Escaping CR
  // and LF keeps a target from ending the request line early.
  EXPECT_EQ(net::escapeRequestTarget(std::string("\"<>\\^`{|}\r\n\x7f\0", 13)),
            "%22%3C%3E%5C%5E%60%7B%7C%7D%0D%0A%7F%00");
  EXPECT_EQ(net::escapeRequestTarget(""), "");
}

TEST(HttpRequestText, RequestBytes) {
  // Port 443 is left out of Host; any other is written, even 80 as the DELETE case below shows.
  EXPECT_EQ(net::buildRequestText("GET", "/x?y", "api.example", 443, "Accept: */*\r\n", "", ""),
            "GET /x?y HTTP/1.1\r\nHost: api.example\r\nUser-Agent: Ivra/1.0\r\nAccept: */*\r\n\r\n");
  // A POST without a body still states Content-Length: 0, so the server does not wait for one. PUT
  // and PATCH do the same, while GET and HEAD send no length.
  EXPECT_EQ(net::buildRequestText("POST", "/p", "::1", 8443, "", "", ""),
            "POST /p HTTP/1.1\r\nHost: [::1]:8443\r\nUser-Agent: Ivra/1.0\r\nContent-Length: 0\r\n\r\n");
  // An empty target becomes "/", and Content-Type appears because a type was passed.
  EXPECT_EQ(net::buildRequestText("DELETE", "", "127.0.0.1", 80, "", "text/plain", "abc"),
            "DELETE / HTTP/1.1\r\nHost: 127.0.0.1:80\r\nUser-Agent: Ivra/1.0\r\nContent-Type: text/plain\r\n"
            "Content-Length: 3\r\n\r\nabc");
  for (const char* m : {"PUT", "PATCH"})
    EXPECT_NE(net::buildRequestText(m, "/", "h", 443, "", "", "").find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(net::buildRequestText("HEAD", "/", "h", 443, "", "", "").find("Content-Length"), std::string::npos);
  // POST and PATCH may act a second time when repeated, so they do not count as idempotent. Method
  // names are case-sensitive in HTTP, hence "get" fails.
  EXPECT_TRUE(net::isIdempotentMethod("GET"));
  EXPECT_TRUE(net::isIdempotentMethod("PUT"));
  EXPECT_FALSE(net::isIdempotentMethod("POST"));
  EXPECT_FALSE(net::isIdempotentMethod("PATCH"));
  EXPECT_FALSE(net::isIdempotentMethod("get"));
}

// The request text is made in one buffer: its header lines and body (tokens, passwords) leave no
// copy behind, also with a host name of the longest kind.
TEST(HttpRequestText, LeavesNoCopyInFreedMemory) {
  const std::string token = "token-of-the-session-9a3c1e7f0b2d4e6a8c0e2";
  // Long values on purpose: a 255-character host, a long target and the five-digit port 65535
  // below. If the buffer were reserved too small, it would grow and free a block that holds the
  // token.
  std::string target = "/api/v1/room/login?" + std::string(300, 'q'), host(255, 'h');
  std::string lines = "X-Ivra-Private-Token: " + token + "\r\n", body = "{\"pass\":\"" + std::string(40, 'p') + "\"}";
  {
    wipe_watch::FreedWatch watch{std::string_view(token)};
    {
      std::string text =
          net::buildRequestText("POST", target, host, 65535, lines, "application/json; charset=utf-8", body);
      // Proves the token really was in the text, so a count of zero below means something. The
      // text is then wiped before its own buffer is freed.
      EXPECT_NE(text.find(token), std::string::npos);
      app::secureWipe(text);
    }
    EXPECT_EQ(watch.unwiped(), 0);
  }
  app::secureWipe(lines);
}

// A connection with nothing but its key set, which is what the pool tests tell connections apart
// by.
net::TlsConnectionPtr conn(const std::string& key) {
  auto c = std::make_unique<net::TlsConnection>();
  c->key = key;
  return c;
}

// Times are passed in as milliseconds, so no test has to wait. Connections the pool gives up are
// moved into closing, which hands their ownership to the caller.
TEST(TlsIdlePool, ReuseExpiryAndCapacity) {
  net::IdlePool pool;
  std::vector<net::TlsConnectionPtr> closing;
  pool.keep(conn("a:443"), 1000, closing);
  pool.keep(conn("b:443"), 2000, closing);
  // At 2500 the two kept connections are 1500 and 500 ms old. Neither has expired and neither has
  // the key, so nothing is returned and nothing is closed.
  EXPECT_EQ(pool.take("c:443", 2500, closing), nullptr);
  EXPECT_TRUE(closing.empty());
  // 4001 ms: "a" was returned 3001 ms ago and goes; "b" at 2001 ms is reused.
  auto b = pool.take("b:443", 4001, closing);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->key, "b:443");
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0]->key, "a:443");
  EXPECT_EQ(pool.size(), 0u);

  closing.clear();
  // Returning a connection restarts its age: the next take counts from 5000, not from the first
  // return at 2000.
  pool.keep(std::move(b), 5000, closing);
  EXPECT_NE(pool.take("b:443", 8000, closing), nullptr);  // exactly 3000 ms is still young

  closing.clear();
  // The seven are returned within 6 ms, so none is too old. The pool holds six, and the one
  // returned first, "k0", makes room for the seventh.
  for (int i = 0; i < 7; ++i) pool.keep(conn("k" + std::to_string(i)), 9000 + uint32_t(i), closing);
  EXPECT_EQ(pool.size(), 6u);
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0]->key, "k0");
  EXPECT_EQ(pool.takeAll().size(), 6u);
  EXPECT_EQ(pool.size(), 0u);
}

// Ages must be unsigned 32-bit differences, which stay right when the tick counter passes zero:
// 0x100 - 0xFFFFFF00 is 0x200, or 512. Comparing the raw ticks would make the later time look
// earlier.
TEST(TlsIdlePool, TickWrapAround) {
  net::IdlePool pool;
  std::vector<net::TlsConnectionPtr> closing;
  pool.keep(conn("a"), 0xFFFFFF00u, closing);
  EXPECT_NE(pool.take("a", 0x00000100u, closing), nullptr);  // 512 ms later, across the wrap
  pool.keep(conn("a"), 0xFFFFFF00u, closing);
  EXPECT_EQ(pool.take("a", 0x00001000u, closing), nullptr);  // 4352 ms later
  // The first connection was handed out by take, so the single one here is the second, given up
  // for its age.
  EXPECT_EQ(closing.size(), 1u);
}

}  // namespace
