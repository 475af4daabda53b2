/*
 * A small HTTP client for tests against a local development server, whose ports come from
 * environment variables. call() uses one connection per request and returns the status, the body
 * and the parsed JSON; resetting, injecting faults and reading the server's log and statistics go
 * through it on /__control/ paths. It also remembers the private token of each successful room
 * login, under a mutex, and adds it to later room requests that name the same session without a
 * token of their own.
 */
#include "core/tests/devserver_client.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "base/socket.h"
#include "base/text.h"
#include "core/net_platform.h"

namespace devserver {

uint16_t port(const char* name) {
  // Text without leading digits gives 0, and the cast keeps the low 16 bits.
  std::string v = net::environmentValue((std::string("IVRA_DEVSERVER_") + name).c_str());
  return uint16_t(std::atoi(v.c_str()));
}

std::string caFile() { return net::environmentValue("IVRA_DEVSERVER_CA"); }
std::string httpBase() { return "http://127.0.0.1:" + std::to_string(port("HTTP")); }
std::string httpsBase() { return "https://127.0.0.1:" + std::to_string(port("HTTPS")); }

namespace {

std::mutex tokensLock;
std::map<std::string, std::string>& knownTokens() {  // session id -> private token, under tokensLock
  static std::map<std::string, std::string> tokens;
  return tokens;
}

// The session a call names: the body's sessionId, else the query's, else X-Ivra-Session-Id.
std::string sessionNamed(const std::string& path, const std::string& body, const std::string& headers) {
  JsonValue v;
  // An empty sessionId in the body counts as absent, and the query is tried next.
  if (!body.empty() && app::parseJson(body, v) && !v.getString("sessionId").empty()) return v.getString("sessionId");
  size_t p = path.find("sessionId=");
  if (p != std::string::npos) {
    p += 10;
    // Without a following '&' find gives npos; the count is then still huge, and substr stops at
    // the end of the path.
    std::string id = path.substr(p, path.find('&', p) - p);
    if (!id.empty()) return id;
  }
  static constexpr std::string_view kName = "x-ivra-session-id: ";
  // The search runs on a lowered copy, but the value is cut from the original. The offsets agree
  // because lowering ASCII keeps the length.
  p = app::toLowerAscii(headers).find(kName);
  if (p == std::string::npos) return {};
  p += kName.size();
  return headers.substr(p, headers.find("\r\n", p) - p);
}

}  // namespace

std::string privateTokenHeader(std::string_view token) {
  return "X-Ivra-Private-Token: " + std::string(token) + "\r\n";
}

Answer call(const std::string& method, const std::string& path, const std::string& jsonBody,
            const std::string& extraHeaders) {
  Answer a;
  std::string headers = extraHeaders;
  // A token supplied by the caller is left alone, so a test can send a wrong one on purpose.
  if (path.rfind("/api/v1/room/", 0) == 0 &&
      app::toLowerAscii(headers).find("x-ivra-private-token:") == std::string::npos) {
    // The lock ends with this block and is not held during the network exchange.
    std::lock_guard<std::mutex> lock(tokensLock);
    auto known = knownTokens().find(sessionNamed(path, jsonBody, headers));
    if (known != knownTokens().end()) headers += privateTokenHeader(known->second);
  }
  // A control call of a test must not be lost to a slow machine. Under Wine on a loaded machine a
  // loopback connect now and then is not seen to complete within its time: one that failed sent
  // nothing, so it is tried again. Reads wait in slices until 30 s have passed.
  ivra::UniqueSocket s;
  for (int attempt = 0; attempt < 4 && !s; ++attempt)
    s = ivra::UniqueSocket(ivra::tcpConnect({ivra::SocketAddress::v4(0x7F000001, port("HTTP"))}, 5000, nullptr));
  if (!s || !ivra::setBlocking(s.get(), 20000)) return a;
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers;
  if (!jsonBody.empty())
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(jsonBody.size()) + "\r\n";
  req += "\r\n" + jsonBody;
  for (size_t sent = 0; sent < req.size();) {
    int n = ivra::tcpSend(s.get(), reinterpret_cast<const uint8_t*>(req.data()) + sent, req.size() - sent);
    // A failed send still goes on to the reading loop, since a server may answer and close before
    // it has taken the whole body.
    if (n <= 0) break;
    sent += size_t(n);
  }
  std::string resp;
  uint8_t buf[8192];
  for (int waited = 0;;) {
    int n = ivra::tcpReceive(s.get(), buf, sizeof buf);
    if (n == ivra::kWouldBlock && waited < 30000) {
      std::vector<ivra::PollItem> items(1);
      items[0].socket = s.get();
      ivra::poll(items, 200);
      // Adds the full slice even when poll returns early, and arriving data does not reset it: 150
      // slices are the limit for the whole answer.
      waited += 200;
      continue;
    }
    if (n <= 0) break;
    resp.append(reinterpret_cast<const char*>(buf), size_t(n));
  }
  s.reset();
  size_t end = resp.find("\r\n\r\n");
  if (resp.size() < 12 || end == std::string::npos) return a;
  // The status follows the nine characters of "HTTP/1.1 ", and with its three digits makes the
  // minimum of 12 checked above.
  a.status = std::atoi(resp.c_str() + 9);
  std::string head = app::toLowerAscii(resp.substr(0, end));
  a.body = resp.substr(end + 4);
  if (head.find("transfer-encoding: chunked") != std::string::npos) {
    std::string plain;
    size_t p = 0;
    for (;;) {
      size_t e = a.body.find("\r\n", p);
      if (e == std::string::npos) break;
      size_t n = std::strtoul(a.body.substr(p, e - p).c_str(), nullptr, 16);
      if (n == 0) break;
      plain += a.body.substr(e + 2, n);
      // Skips the size line's CRLF, the data and the CRLF behind it. For "5\r\nhello\r\n0" e is 1
      // and n is 5, so p becomes 10, the next size line.
      p = e + 2 + n + 2;
    }
    a.body = plain;
  }
  app::parseJson(a.body, a.json);
  if (path == "/api/v1/room/login" && a.status == 200 && a.json.getBool("ok")) {
    const std::string id = a.json.getString("sessionId"), token = a.json.getString("privateMediaAuthToken");
    std::lock_guard<std::mutex> lock(tokensLock);
    if (!id.empty() && !token.empty()) knownTokens()[id] = token;
  }
  return a;
}

// Tokens remembered from earlier logins stay in the map.
void reset() { call("POST", "/__control/reset", "{}"); }
void fault(const std::string& faultJson) { call("POST", "/__control/faults", faultJson); }

JsonValue requestsFor(const std::string& path) {
  Answer a = call("GET", "/__control/requests?path=" + net::percentEncode(path));
  const JsonValue* r = a.json.find("requests");
  return r ? *r : JsonValue{};
}

std::string loggedHeader(const JsonValue& request, const std::string& name) {
  const JsonValue* h = request.find("headers");
  if (!h) return {};
  // Each logged header is a pair of name and value; names compare without case, and the first
  // match wins.
  for (const JsonValue& pair : h->items())
    if (pair.items().size() == 2 && app::toLowerAscii(pair.items()[0].text()) == app::toLowerAscii(name))
      return pair.items()[1].text();
  return {};
}

// Tells a header sent with an empty value from one not sent, which loggedHeader answers alike.
bool hasLoggedHeader(const JsonValue& request, const std::string& name) {
  const JsonValue* h = request.find("headers");
  if (!h) return false;
  for (const JsonValue& pair : h->items())
    if (pair.items().size() == 2 && app::toLowerAscii(pair.items()[0].text()) == app::toLowerAscii(name)) return true;
  return false;
}

int connections(const std::string& label) {
  Answer a = call("GET", "/__control/stats");
  const JsonValue* c = a.json.find("connections");
  return c ? c->getInt(label) : 0;
}

int rawRequests(const std::string& path) {
  Answer a = call("GET", "/__control/stats");
  const JsonValue* c = a.json.find("rawRequests");
  return c ? c->getInt(path) : 0;
}

}  // namespace devserver
