// The TLS client (OpenSSL, TLS 1.2 or newer) over one of the socket layer's TCP sockets: a context
// from trusted roots, a connection with the peer's certificate checked against the host name or IP
// address, a handshake with a deadline, and reads and writes with the socket layer's results, on
// blocking or non-blocking sockets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/socket.h"
#include "base/tls_handles.h"

namespace ivra {

// Where the trusted roots come from: PEM text held in memory when it is not empty, else a PEM file
// (UTF-8 path), else the system's default locations.
struct TlsRoots {
  std::string pem;
  std::string file;
};

struct TlsClientOptions {
  TlsRoots roots;
  bool verifyPeer = true;   // the chain up to a trusted root, and the host name or IP address
  bool eofIsClose = false;  // a TCP close without a close alert reads as a close, not a failure
};

// A client context; connections made from it keep what they need of it.
class TlsContext {
 public:
  // Null, with *error set, when the context cannot be made or no root can be loaded.
  static std::unique_ptr<TlsContext> create(const TlsClientOptions& options, std::string* error);
  explicit TlsContext(SslCtxPtr ctx) : ctx_(std::move(ctx)) {}
  SSL_CTX* get() const { return ctx_.get(); }

 private:
  SslCtxPtr ctx_;
};

class TlsConnection {
 public:
  enum class Handshake { Done, Failed, TimedOut, Cancelled };

  // Destruction frees the session, without a close alert, and closes the socket.
  TlsConnection() = default;
  TlsConnection(TlsConnection&&) noexcept = default;
  TlsConnection& operator=(TlsConnection&&) noexcept = default;

  // Takes over the connected socket and prepares the client side for host: the server name for a
  // host name (none for an address) and, when the context verifies, the host name (no partial
  // wildcards) or the IP address to check the certificate against. False, with *error set and the
  // socket closed, when no session can be made for it.
  bool start(const TlsContext& context, UniqueSocket socket, const std::string& host, std::string* error);

  // Runs the handshake until it completes or fails, the steady clock reaches deadlineMs, or
  // *cancel turns true (looked at every 100 ms while waiting for the peer).
  Handshake handshake(int64_t deadlineMs, const std::atomic<bool>* cancel = nullptr);
  // After a failed handshake: OpenSSL's text of the failure (may be empty).
  const std::string& failure() const { return failure_; }
  // The certificate check's failure ("certificate has expired", ...), or empty when it passed.
  std::string verifyErrorText() const;

  // Bytes read, 0 once the peer sent its close alert, kSocketFailed or kWouldBlock.
  int read(uint8_t* buf, size_t cap);
  // Bytes taken (fewer than offered is possible: call again with the rest), kSocketFailed or
  // kWouldBlock (call again with the same bytes, possibly more).
  int write(const uint8_t* data, size_t size);
  // True when decrypted bytes wait to be read, so the socket may not show readable.
  bool pending() const;
  // Sends the close alert after a completed handshake; does not wait for the peer's.
  void sendCloseAlert();

  Socket socket() const { return socket_.get(); }
  bool active() const { return ssl_ != nullptr; }

 private:
  UniqueSocket socket_;
  SslPtr ssl_;  // freed before the socket closes
  std::string failure_;
};

}  // namespace ivra
