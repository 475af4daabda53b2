// The HTTP client's own HTTPS transport: base's TLS client (TLS 1.2 or newer, peer and host-name or
// IP-address verification) on blocking sockets, an HTTP/1.1 exchange and a pool of idle keep-alive
// connections.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace net {

struct Request;

// The trusted roots: PEM text held in memory (used when non-empty), else the PEM file at path
// (UTF-8). The path also keys the client context: a new path makes a new context.
struct CaBundle {
  std::string path;
  std::string pem;
};

struct TlsExchange {
  std::string host;  // UTF-8; an IPv6 literal without brackets
  uint16_t port = 443;
  std::string method;
  std::string target;       // already escaped
  std::string headerLines;  // each ending in CR LF
  std::string contentType;  // empty: no Content-Type header
  std::string body;
  uint32_t limit = 0;  // largest accepted body
  std::function<void(unsigned)> onProgress;
};

struct TlsResult {
  bool ok = false;
  int status = 0;
  std::string body;
  std::string error;  // "no-root-certificates", "dns", "connect", "ssl-new", "tls-handshake: ...", "send",
                      // "recv-headers", "bad-response", "recv-chunk", "recv-trailer", "recv-body", "too-big"
};

// One exchange, on a pooled connection to the same host and port when one is idle. A reused
// connection that dies before any answer arrives is replaced once by a new one, but a request that
// is not idempotent is sent again only when it never went out whole.
TlsResult tlsRequest(const TlsExchange& exchange, const CaBundle& roots);

// Sends a client request with the transport and fills its reply (transportOk, status, body); a
// failure is logged and leaves the reply failed.
void sendWithTls(Request& request, const CaBundle& roots);

// Closes every pooled connection.
void closeIdleConnections();

// Counts for tests and the benchmark: connections opened (handshakes completed) and idle now.
struct TlsTransportStats {
  unsigned connectionsOpened = 0;
  unsigned idleConnections = 0;
};
TlsTransportStats tlsTransportStats();

}  // namespace net
