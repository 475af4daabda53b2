#include "core/tls_transport.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/secure_wipe.h"
#include "base/socket.h"
#include "base/text.h"
#include "base/tls_client.h"
#include "core/http_request_text.h"
#include "core/http_response_reader.h"
#include "core/net_log.h"
#include "core/net_reply.h"
#include "core/net_request.h"
#include "core/net_url.h"
#include "core/tls_connection.h"

namespace net {

namespace {

// Each send and receive of an exchange, and the whole handshake, may wait this long.
constexpr int kIoTimeoutMs = 20000;

// The TLS mutex guards the context, its path and the pool; sockets are used outside it.
struct TransportState {
  std::mutex mutex;
  std::shared_ptr<const ivra::TlsContext> context;
  std::string contextPath;
  IdlePool pool;
  std::atomic<unsigned> opened{0};
};

TransportState& state() {
  // Never destroyed: worker threads may still finish requests while the process exits.
  static TransportState* s = new TransportState;
  return *s;
}

void closeAll(std::vector<TlsConnectionPtr>& conns) { conns.clear(); }

// Connects a TCP socket: IPv4 addresses first, then the others, each given 6 seconds. On failure
// an empty socket with error "dns" (no address) or "connect" (none accepted).
ivra::UniqueSocket connectSocket(const std::string& host, uint16_t port, std::string& error) {
  std::vector<ivra::SocketAddress> addrs = ivra::resolve(host, port, nullptr);
  if (addrs.empty()) {
    error = "dns";
    return {};
  }
  for (const ivra::SocketAddress& a : addrs) {
    ivra::UniqueSocket s(ivra::tcpConnect({a}, 6000, nullptr));
    if (s) return s;
  }
  error = "connect";
  return {};
}

// The pool counts in 32-bit milliseconds, which wrap; its arithmetic allows for that.
uint32_t poolTick() { return uint32_t(ivra::steadyMs()); }

// The client context for these roots (a TCP close without a close alert ends a body that runs to
// the close), or null.
std::shared_ptr<const ivra::TlsContext> tlsContext(const CaBundle& roots) {
  if (roots.path.empty()) return nullptr;
  TransportState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.context && s.contextPath == roots.path) return s.context;
  if (!ivra::startSockets()) return nullptr;
  ivra::TlsClientOptions options;
  if (roots.pem.empty())
    options.roots.file = roots.path;
  else
    options.roots.pem = roots.pem;
  options.eofIsClose = true;
  std::shared_ptr<const ivra::TlsContext> ctx = ivra::TlsContext::create(options, nullptr);
  if (!ctx) return nullptr;
  s.context = ctx;
  s.contextPath = roots.path;
  return ctx;
}

// A connection after its handshake, its socket blocking with the exchange's time-outs.
TlsConnectionPtr tlsConnect(const ivra::TlsContext& ctx, const std::string& host, uint16_t port, const std::string& key,
                            std::string& error) {
  ivra::UniqueSocket sock = connectSocket(host, port, error);
  if (!sock) return nullptr;
  auto c = std::make_unique<TlsConnection>();
  c->key = key;
  if (!c->tls.start(ctx, std::move(sock), host, nullptr)) {
    error = "ssl-new";
    return nullptr;
  }
  if (c->tls.handshake(ivra::steadyMs() + kIoTimeoutMs) != ivra::TlsConnection::Handshake::Done) {
    error = "tls-handshake: " + c->tls.failure();
    std::string verify = c->tls.verifyErrorText();
    if (!verify.empty()) error += " (verify: " + verify + ")";
    return nullptr;  // no close alert after a failed handshake
  }
  if (!ivra::setBlocking(c->tls.socket(), kIoTimeoutMs)) {
    error = "connect";
    return nullptr;
  }
  state().opened.fetch_add(1);
  return c;
}

bool sendAll(ivra::TlsConnection& tls, const std::string& text) {
  for (size_t sent = 0; sent < text.size();) {
    int n = tls.write(reinterpret_cast<const uint8_t*>(text.data()) + sent, text.size() - sent);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// A pooled connection for the key that is still quiet, or null. A connection with anything to read
// while idle has been closed or is closing at the other end, and is not offered.
TlsConnectionPtr takeIdleConnection(const std::string& key) {
  TransportState& s = state();
  for (;;) {
    std::vector<TlsConnectionPtr> closing;
    TlsConnectionPtr c;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      c = s.pool.take(key, poolTick(), closing);
    }
    closeAll(closing);
    if (!c || !ivra::readableNow(c->tls.socket())) return c;
  }
}

void keepIdleConnection(TlsConnectionPtr c) {
  TransportState& s = state();
  std::vector<TlsConnectionPtr> closing;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pool.keep(std::move(c), poolTick(), closing);
  }
  closeAll(closing);
}

class TlsSource : public ByteSource {
 public:
  explicit TlsSource(ivra::TlsConnection& tls) : tls_(tls) {}
  int read(char* buf, int cap) override {
    int n = tls_.read(reinterpret_cast<uint8_t*>(buf), size_t(cap > 0 ? cap : 0));
    if (n > 0) return n;
    return n == 0 ? kClosed : kFailed;  // a time-out of the blocking socket is a failure here
  }

 private:
  ivra::TlsConnection& tls_;
};

}  // namespace

TlsResult tlsRequest(const TlsExchange& x, const CaBundle& roots) {
  TlsResult result;
  std::shared_ptr<const ivra::TlsContext> ctx = tlsContext(roots);
  if (!ctx) {
    result.error = "no-root-certificates";
    return result;
  }
  const std::string key = x.host + ":" + std::to_string(x.port);
  std::string text = buildRequestText(x.method, x.target, x.host, x.port, x.headerLines, x.contentType, x.body);
  const bool head = x.method == "HEAD";

  for (int attempt = 0;; ++attempt) {
    TlsConnectionPtr c = attempt == 0 ? takeIdleConnection(key) : nullptr;
    const bool pooled = c != nullptr;
    if (!c) {
      c = tlsConnect(*ctx, x.host, x.port, key, result.error);
      if (!c) break;
    }
    if (!sendAll(c->tls, text)) {
      result.error = "send";
      if (pooled) continue;  // the request never went out whole: safe to send on a fresh connection
      break;
    }
    TlsSource source(c->tls);
    HttpResponse r = readHttpResponse(source, head, x.limit, x.onProgress);
    if (r.ok) {
      if (r.keepAlive) keepIdleConnection(std::move(c));
      result.ok = true;
      result.status = r.status;
      result.body = std::move(r.body);
      result.error.clear();
      break;
    }
    c.reset();
    result.error = r.error;
    result.status = r.status;
    // A reused connection that gave no answer at all had gone stale. Only a request that may be
    // repeated is sent again: a POST could already have been carried out.
    if (pooled && !r.dataReceived && isIdempotentMethod(x.method)) continue;
    break;
  }
  app::secureWipe(text);
  if (!result.ok) {
    result.status = 0;
    app::secureWipe(result.body);
  }
  return result;
}

void sendWithTls(Request& r, const CaBundle& roots) {
  TlsExchange x;
  x.host = app::utf16ToUtf8(r.host);
  x.port = r.port;
  x.method = r.method;
  x.target = escapeRequestTarget(app::utf16ToUtf8(r.basePath) + r.path);
  const std::string& extra = r.options.extraHeaders;
  x.headerLines.reserve(64 + extra.size() + 2);  // the lines carry tokens: no growth may copy them
  x.headerLines = "ngrok-skip-browser-warning: true\r\n";
  x.headerLines += r.options.rawBody ? "Accept: */*\r\n" : "Accept: application/json\r\n";
  if (!extra.empty()) {
    x.headerLines += extra;
    if (extra.size() < 2 || extra.compare(extra.size() - 2, 2, "\r\n") != 0) x.headerLines += "\r\n";
  }
  if (!r.body.empty())
    x.contentType = r.options.contentType.empty() ? "application/json; charset=utf-8" : r.options.contentType;
  x.body = r.body;
  x.limit = effectiveResponseLimit(r.options.maxResponseBytes);
  x.onProgress = r.options.onProgress;

  TlsResult t = tlsRequest(x, roots);
  app::secureWipe(x.headerLines);
  app::secureWipe(x.body);
  if (t.ok) {
    r.reply.transportOk = true;
    r.reply.status = t.status;
    r.reply.body = std::move(t.body);
  } else {
    netLog("tls fallback failed for " + x.host + ": " + t.error);
  }
}

void closeIdleConnections() {
  TransportState& s = state();
  std::vector<TlsConnectionPtr> all;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    all = s.pool.takeAll();
  }
  closeAll(all);
}

TlsTransportStats tlsTransportStats() {
  TransportState& s = state();
  TlsTransportStats st;
  st.connectionsOpened = s.opened.load();
  std::lock_guard<std::mutex> lock(s.mutex);
  st.idleConnections = unsigned(s.pool.size());
  return st;
}

}  // namespace net
