#include "core/tls_transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/socket.h"
#include "core/http_request_text.h"
#include "core/http_response_reader.h"
#include "core/net_log.h"
#include "core/net_reply.h"
#include "core/net_request.h"
#include "core/net_url.h"
#include "base/text.h"
#include "core/tls_connection.h"

namespace net {

namespace {

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

// The TLS mutex guards the context, its path and the pool; sockets are used outside it.
struct TransportState {
  std::mutex mutex;
  CtxPtr context;
  std::string contextPath;
  IdlePool pool;
  bool started = false;
  std::atomic<unsigned> opened{0};
};

TransportState& state() {
  // Never destroyed: worker threads may still finish requests while the process exits.
  static TransportState* s = new TransportState;
  return *s;
}

void closeAll(std::vector<TlsConnectionPtr>& conns) { conns.clear(); }

// Connects a blocking TCP socket: IPv4 addresses first, then the others, each given 6 seconds; send
// and receive time-outs of 20 seconds. On failure kNoSocket with error "dns" (no address) or
// "connect" (none accepted).
ivra::Socket connectSocket(const std::string& host, uint16_t port, std::string& error) {
  std::vector<ivra::SocketAddress> addrs = ivra::resolve(host, port, nullptr);
  if (addrs.empty()) {
    error = "dns";
    return ivra::kNoSocket;
  }
  for (const ivra::SocketAddress& a : addrs) {
    ivra::UniqueSocket s(ivra::tcpConnect({a}, 6000, nullptr));
    if (s && ivra::setBlocking(s.get(), 20000)) return s.release();
  }
  error = "connect";
  return ivra::kNoSocket;
}

// The pool counts in 32-bit milliseconds, which wrap; its arithmetic allows for that.
uint32_t poolTick() { return uint32_t(ivra::steadyMs()); }

bool loadRoots(SSL_CTX* ctx, const CaBundle& roots) {
  if (roots.pem.empty()) return SSL_CTX_load_verify_locations(ctx, roots.path.c_str(), nullptr) == 1;
  BIO* bio = BIO_new_mem_buf(roots.pem.data(), int(roots.pem.size()));
  if (!bio) return false;
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the text reads as an error
  return added > 0;
}

// A new reference to the client context for these roots, or null.
CtxPtr tlsContext(const CaBundle& roots) {
  if (roots.path.empty()) return nullptr;
  TransportState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.context && s.contextPath == roots.path) {
    SSL_CTX_up_ref(s.context.get());
    return CtxPtr(s.context.get());
  }
  if (!s.started) {
    if (!ivra::startSockets()) return nullptr;
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    s.started = true;
  }
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (!loadRoots(ctx.get(), roots)) {
    ERR_clear_error();
    return nullptr;
  }
  s.context = std::move(ctx);
  s.contextPath = roots.path;
  SSL_CTX_up_ref(s.context.get());
  return CtxPtr(s.context.get());
}

TlsConnectionPtr tlsConnect(SSL_CTX* ctx, const std::string& host, uint16_t port, const std::string& key,
                            std::string& error) {
  ivra::Socket sock = connectSocket(host, port, error);
  if (sock == ivra::kNoSocket) return nullptr;
  auto c = std::make_unique<TlsConnection>();
  c->socket = sock;
  c->key = key;
  c->ssl = SSL_new(ctx);
  if (!c->ssl || SSL_set_fd(c->ssl, int(sock)) != 1) {
    error = "ssl-new";
    ERR_clear_error();
    return nullptr;
  }
  if (isIpLiteral(host)) {
    // Verified against the certificate's IP addresses; no SNI for an address.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(c->ssl, host.c_str());
    SSL_set_hostflags(c->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(c->ssl, host.c_str());
  }
  if (SSL_connect(c->ssl) != 1) {
    error = "tls-handshake: " + openSslErrorText();
    long v = SSL_get_verify_result(c->ssl);
    if (v != X509_V_OK) error += std::string(" (verify: ") + X509_verify_cert_error_string(v) + ")";
    SSL_free(c->ssl);  // no close alert after a failed handshake
    c->ssl = nullptr;
    return nullptr;
  }
  state().opened.fetch_add(1);
  return c;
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
    if (!c || !ivra::readableNow(c->socket)) return c;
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
  explicit TlsSource(SSL* ssl) : ssl_(ssl) {}
  int read(char* buf, int cap) override {
    int n = SSL_read(ssl_, buf, cap);
    if (n > 0) return n;
    int e = SSL_get_error(ssl_, n);
    ERR_clear_error();
    return e == SSL_ERROR_ZERO_RETURN ? kClosed : kFailed;
  }

 private:
  SSL* ssl_;
};

}  // namespace

std::string openSslErrorText() {
  unsigned long e = ERR_get_error();
  std::string text;
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text = buf;
  }
  ERR_clear_error();
  return text;
}

TlsResult tlsRequest(const TlsExchange& x, const CaBundle& roots) {
  TlsResult result;
  CtxPtr ctx = tlsContext(roots);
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
      c = tlsConnect(ctx.get(), x.host, x.port, key, result.error);
      if (!c) break;
    }
    bool sent = text.size() <= size_t(INT_MAX) && SSL_write(c->ssl, text.data(), int(text.size())) == int(text.size());
    if (!sent) {
      ERR_clear_error();
      result.error = "send";
      if (pooled) continue;  // the request never went out whole: safe to send on a fresh connection
      break;
    }
    TlsSource source(c->ssl);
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
  wipe(text);
  if (!result.ok) {
    result.status = 0;
    result.body.clear();
  }
  return result;
}

void sendWithTls(Request& r, const CaBundle& roots) {
  TlsExchange x;
  x.host = app::utf16ToUtf8(r.host);
  x.port = r.port;
  x.method = r.method;
  x.target = escapeRequestTarget(app::utf16ToUtf8(r.basePath) + r.path);
  x.headerLines = "ngrok-skip-browser-warning: true\r\n";
  x.headerLines += r.options.rawBody ? "Accept: */*\r\n" : "Accept: application/json\r\n";
  const std::string& extra = r.options.extraHeaders;
  if (!extra.empty()) {
    x.headerLines += extra;
    if (extra.size() < 2 || extra.compare(extra.size() - 2, 2, "\r\n") != 0) x.headerLines += "\r\n";
  }
  if (!r.body.empty()) x.contentType = r.options.contentType.empty() ? "application/json; charset=utf-8" : r.options.contentType;
  x.body = r.body;
  x.limit = effectiveResponseLimit(r.options.maxResponseBytes);
  x.onProgress = r.options.onProgress;

  TlsResult t = tlsRequest(x, roots);
  wipe(x.headerLines);
  wipe(x.body);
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
