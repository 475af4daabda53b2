/*
 * Runs one DTLS 1.2 session over OpenSSL without touching a socket, derives the SRTP keys from it
 * and carries application data. handleDatagram puts incoming bytes into a custom BIO and drive
 * advances the handshake or reads; what OpenSSL wants to send queues up for pollTransmit, and
 * decrypted data for pollReceived. The caller therefore has to drain both queues and call
 * handleTimeout when nextTimeout falls due. State normally runs from New through Handshaking to
 * Connected and ends in Failed or Closed.
 */
#include "rtc/dtls_session.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "rtc/demux.h"
#include "rtc/text_util.h"

namespace rtc {

namespace {
// Fits the smallest IPv6 MTU: 1280 bytes less 40 for the IPv6 header and 8 for UDP leaves 1232.
constexpr int kMtu = 1200;
}

SrtpKeys::~SrtpKeys() {
  app::secureWipe(localKeySalt);
  app::secureWipe(remoteKeySalt);
}

const char* srtpProfileName(SrtpProfile p) {
  switch (p) {
    case SrtpProfile::AesCm128HmacSha1_80: return "SRTP_AES128_CM_SHA1_80";
    case SrtpProfile::AeadAes128Gcm: return "SRTP_AEAD_AES_128_GCM";
    default: return "none";
  }
}

std::shared_ptr<Certificate> Certificate::generate(const std::string& cn) {
  std::shared_ptr<Certificate> c(new Certificate());
  c->key_.reset(EVP_EC_gen("P-256"));
  c->x509_.reset(X509_new());
  if (!c->key_ || !c->x509_) throw std::runtime_error("certificate generation failed");
  X509* x509 = c->x509_.get();
  // X.509 versions count from 0, so 2 means v3.
  X509_set_version(x509, 2);
  uint8_t serial[8];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial needs no leading zero byte in DER to stay positive.
  serial[0] &= 0x7F;
  ivra::BnPtr bn(BN_bin2bn(serial, sizeof serial, nullptr));
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x509));
  // Starting a day in the past keeps the certificate valid for a peer whose clock runs behind.
  X509_gmtime_adj(X509_getm_notBefore(x509), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x509), 30L * 86400);
  X509_set_pubkey(x509, c->key_.get());
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x509, name);
  // Signing has to follow the field setters, since the signature covers them. The fingerprint
  // covers the signature too, so it comes after.
  if (X509_sign(x509, c->key_.get(), EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");
  c->fingerprint_ = "sha-256 " + certificateFingerprint(x509, "sha-256");
  return c;
}

// An empty result stands for an unknown hash, a null certificate or a failed digest; onConnected
// relies on this to refuse the peer.
std::string certificateFingerprint(X509* cert, const std::string& hashName) {
  std::string h = asciiLower(hashName);
  const EVP_MD* md = h == "sha-256"   ? EVP_sha256()
                     : h == "sha-1"   ? EVP_sha1()
                     : h == "sha-224" ? EVP_sha224()
                     : h == "sha-384" ? EVP_sha384()
                     : h == "sha-512" ? EVP_sha512()
                                      : nullptr;
  if (!md || !cert) return "";
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (X509_digest(cert, md, buf, &len) != 1) return "";
  return app::colonUpperHex(buf, len);
}

// A BIO that hands OpenSSL one received datagram at a time and keeps every write as its own
// datagram.
struct DtlsSession::DatagramBio {
  binary incoming;
  bool hasIncoming = false;
  std::deque<binary> outgoing;

  static BIO_METHOD* method() {
    // Built once and shared by the sessions; a static local is initialised once even when several
    // threads arrive together.
    static BIO_METHOD* m = [] {
      BIO_METHOD* bm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ivra-datagram");
      BIO_meth_set_write(bm, [](BIO* b, const char* data, int len) -> int {
        auto* self = static_cast<DatagramBio*>(BIO_get_data(b));
        if (len <= 0) return 0;
        self->outgoing.emplace_back(data, data + len);
        return len;
      });
      BIO_meth_set_read(bm, [](BIO* b, char* out, int len) -> int {
        auto* self = static_cast<DatagramBio*>(BIO_get_data(b));
        BIO_clear_retry_flags(b);
        if (!self->hasIncoming) {
          // The retry flag makes SSL_get_error report WANT_READ, so drive waits for the next
          // datagram. A bare -1 would count as a fatal handshake error.
          BIO_set_retry_read(b);
          return -1;
        }
        int n = int(std::min<size_t>(size_t(len), self->incoming.size()));
        std::memcpy(out, self->incoming.data(), size_t(n));
        // Bytes that did not fit are dropped with the datagram, as on a UDP socket.
        self->hasIncoming = false;
        return n;
      });
      BIO_meth_set_ctrl(bm, [](BIO*, int cmd, long, void*) -> long {
        switch (cmd) {
          // OpenSSL flushes after a flight and takes a result of 0 as not yet sent, so this must
          // be 1.
          case BIO_CTRL_FLUSH: return 1;
          case BIO_CTRL_DGRAM_QUERY_MTU: return kMtu;
          case BIO_CTRL_DGRAM_GET_FALLBACK_MTU: return kMtu;
          case BIO_CTRL_WPENDING:
          case BIO_CTRL_PENDING: return 0;
          case BIO_CTRL_DGRAM_MTU_EXCEEDED: return 0;
          default: return 0;
        }
      });
      BIO_meth_set_create(bm, [](BIO* b) -> int {
        BIO_set_init(b, 1);
        return 1;
      });
      return bm;
    }();
    return m;
  }
};

namespace {
// Retransmission timer: the session's first delay, doubling up to 3.2 s.
unsigned int timerCallback(SSL* ssl, unsigned int previousUs) {
  // OpenSSL passes 0 when a timer starts afresh. From 400 ms the delays run 400000, 800000,
  // 1600000 and 3200000 microseconds, then stay there.
  if (previousUs == 0) {
    const auto* session = static_cast<const DtlsSession*>(SSL_get_app_data(ssl));
    return unsigned(session ? session->initialRetransmitMs() : 400) * 1000u;
  }
  return std::min(previousUs * 2, 3200000u);
}
}  // namespace

DtlsSession::DtlsSession(std::shared_ptr<Certificate> cert, bool client, std::string expected, bool offerGcm)
    : cert_(std::move(cert)), client_(client), expected_(std::move(expected)) {
  ctx_.reset(SSL_CTX_new(DTLS_method()));
  if (!ctx_) throw std::runtime_error("DTLS context failed");
  SSL_CTX_set_min_proto_version(ctx_.get(), DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx_.get(), DTLS1_2_VERSION);
  SSL_CTX_use_certificate(ctx_.get(), cert_->x509());
  SSL_CTX_use_PrivateKey(ctx_.get(), cert_->key());
  SSL_CTX_set_cipher_list(ctx_.get(),
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                          "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-SHA:"
                          "ECDHE-RSA-AES128-SHA");
  // Self-signed certificates are expected; the fingerprint check after the handshake decides.
  SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     [](int, X509_STORE_CTX*) { return 1; });
  SSL_CTX_set_tlsext_use_srtp(ctx_.get(),
                              offerGcm ? "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80" : "SRTP_AES128_CM_SHA1_80");
  // NO_QUERY_MTU makes OpenSSL use the sizes set below instead of asking the BIO for a path MTU.
  SSL_CTX_set_options(ctx_.get(), SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET);
  SSL_CTX_set_read_ahead(ctx_.get(), 1);
  ssl_.reset(SSL_new(ctx_.get()));
  ivra::BioPtr bio(BIO_new(DatagramBio::method()));
  if (!ssl_ || !bio) throw std::runtime_error("DTLS session failed");
  datagram_ = std::make_unique<DatagramBio>();
  // The BIO keeps a bare pointer, so datagram_ must exist for as long as ssl_ does I/O.
  BIO_set_data(bio.get(), datagram_.get());
  BIO* shared = bio.release();  // one reference, owned by the session from here
  SSL_set_bio(ssl_.get(), shared, shared);
  SSL_set_mtu(ssl_.get(), kMtu);
  DTLS_set_link_mtu(ssl_.get(), kMtu);
  // timerCallback finds the session through this pointer, so the object must stay at its address.
  SSL_set_app_data(ssl_.get(), this);
  DTLS_set_timer_cb(ssl_.get(), timerCallback);
  if (client_)
    SSL_set_connect_state(ssl_.get());
  else
    SSL_set_accept_state(ssl_.get());
}

DtlsSession::~DtlsSession() = default;

// Read when a timer starts, so set it before start() to affect the first flight. 10 becomes 50 and
// 5000 becomes 3200.
void DtlsSession::setInitialRetransmitMs(int ms) { initialRetransmitMs_ = std::clamp(ms, 50, 3200); }

// The first error is kept, and a closed session does not turn into a failed one.
void DtlsSession::fail(const std::string& why) {
  if (state_ == State::Failed || state_ == State::Closed) return;
  error_ = why;
  state_ = State::Failed;
}

// For a client this queues the ClientHello for pollTransmit. A server may also be moved on by its
// first datagram, without this call.
void DtlsSession::start(int64_t now) {
  if (state_ != State::New) return;
  state_ = State::Handshaking;
  drive(now);
}

void DtlsSession::drive(int64_t now) {
  (void)now;
  if (state_ == State::Handshaking) {
    int rc = SSL_do_handshake(ssl_.get());
    if (rc == 1) {
      onConnected();
    } else {
      int e = SSL_get_error(ssl_.get(), rc);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        std::string text = ivra::opensslErrorText();
        fail(text.empty() ? "handshake failed" : text);
      }
    }
  }
  // A separate test, not an else, so that application data already at hand is read in the same
  // call that completes the handshake.
  if (state_ == State::Connected) {
    // 16384 bytes is the largest plaintext of one record, so a message is not split over two
    // reads.
    uint8_t buf[16384];
    while (true) {
      int n = SSL_read(ssl_.get(), buf, sizeof buf);
      if (n > 0) {
        received_.emplace_back(buf, buf + n);
        continue;
      }
      int e = SSL_get_error(ssl_.get(), n);
      if (e == SSL_ERROR_ZERO_RETURN)
        state_ = State::Closed;
      else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
        ERR_clear_error();
      break;
    }
  }
}

// Connected is set on the last line only, so a peer that fails a check here ends in Failed and
// drive reads no data from it.
void DtlsSession::onConnected() {
  // Peer certificate against the fingerprint of its description.
  ivra::X509Ptr peer(SSL_get1_peer_certificate(ssl_.get()));
  // "sha-256 AB:CD" splits at index 7. Without a space the hash name is empty, the computed
  // fingerprint comes back empty and the peer is refused.
  size_t sp = expected_.find(' ');
  std::string hash = sp == std::string::npos ? "" : expected_.substr(0, sp);
  std::string want = sp == std::string::npos ? "" : std::string(trimView(expected_.substr(sp + 1)));
  std::string got = certificateFingerprint(peer.get(), hash);
  if (got.empty() || !iequals(got, want)) {
    SSL_shutdown(ssl_.get());  // tells the peer at once
    fail("peer certificate does not match the fingerprint");
    return;
  }
  const SRTP_PROTECTION_PROFILE* prof = SSL_get_selected_srtp_profile(ssl_.get());
  if (!prof) {
    fail("no SRTP profile negotiated");
    return;
  }
  size_t keyLen = 16, saltLen;
  if (prof->id == SRTP_AES128_CM_SHA1_80) {
    keys_.profile = SrtpProfile::AesCm128HmacSha1_80;
    saltLen = 14;
  } else if (prof->id == SRTP_AEAD_AES_128_GCM) {
    keys_.profile = SrtpProfile::AeadAes128Gcm;
    saltLen = 12;
  } else {
    fail("unsupported SRTP profile");
    return;
  }
  // Key and salt for both sides: 2 * (16 + 14) = 60 bytes for AES-CM, 2 * (16 + 12) = 56 for GCM.
  binary material(2 * (keyLen + saltLen));
  app::WipeOnExit wipeMaterial(material);
  static const char kLabel[] = "EXTRACTOR-dtls_srtp";
  if (SSL_export_keying_material(ssl_.get(), material.data(), material.size(), kLabel, sizeof kLabel - 1, nullptr, 0,
                                 0) != 1) {
    fail("keying material export failed");
    return;
  }
  // RFC 5764 puts both keys before both salts, client first. With AES-CM the four parts start at
  // 0, 16, 32 and 46.
  const uint8_t* clientKey = material.data();
  const uint8_t* serverKey = clientKey + keyLen;
  const uint8_t* clientSalt = serverKey + keyLen;
  const uint8_t* serverSalt = clientSalt + saltLen;
  // Reserved up front so that no copy of a key is left behind in a freed buffer.
  binary client, server;
  // Declared after the vectors, so the guards run before their memory is freed.
  app::WipeOnExit wipeClient(client), wipeServer(server);
  client.reserve(keyLen + saltLen);
  server.reserve(keyLen + saltLen);
  client.insert(client.end(), clientKey, clientKey + keyLen);
  client.insert(client.end(), clientSalt, clientSalt + saltLen);
  server.insert(server.end(), serverKey, serverKey + keyLen);
  server.insert(server.end(), serverSalt, serverSalt + saltLen);
  // Each side sends with the key of its own role, so the client's local key is the server's remote
  // key.
  keys_.localKeySalt = client_ ? client : server;
  keys_.remoteKeySalt = client_ ? server : client;
  state_ = State::Connected;
}

void DtlsSession::handleDatagram(const uint8_t* data, size_t size, int64_t now) {
  if (state_ == State::New && !client_) state_ = State::Handshaking;
  if (state_ != State::Handshaking && state_ != State::Connected) return;
  // Other bytes are dropped without failing the session, so a stray datagram does not end it.
  if (!isWellFormedDtls(data, size)) return;
  DatagramBio* d = datagram_.get();
  d->incoming.assign(data, data + size);
  d->hasIncoming = true;
  drive(now);
  // Discards a datagram OpenSSL did not read, so a later drive from handleTimeout does not pick it
  // up.
  d->hasIncoming = false;
}

void DtlsSession::handleTimeout(int64_t now) {
  if (state_ != State::Handshaking) return;
  timeval tv{};
  // Zero time left means the timer has expired, and OpenSSL then sends the last flight again. A
  // negative result means an error or too many attempts.
  if (DTLSv1_get_timeout(ssl_.get(), &tv) == 1 && tv.tv_sec == 0 && tv.tv_usec == 0) {
    if (DTLSv1_handle_timeout(ssl_.get()) < 0) fail("handshake timed out");
  }
  drive(now);
}

// Gives an absolute time in milliseconds, or -1 when no timer runs: now = 1000 with 400000
// microseconds left gives 1400.
int64_t DtlsSession::nextTimeout(int64_t now) const {
  if (state_ != State::Handshaking) return -1;
  timeval tv{};
  if (DTLSv1_get_timeout(ssl_.get(), &tv) != 1) return -1;
  return now + int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::optional<binary> DtlsSession::pollTransmit() {
  DatagramBio* d = datagram_.get();
  if (d->outgoing.empty()) return std::nullopt;
  binary b = std::move(d->outgoing.front());
  d->outgoing.pop_front();
  return b;
}

// Each call becomes one DTLS record, so OpenSSL refuses more than 16384 bytes and the result is
// false.
bool DtlsSession::send(const uint8_t* data, size_t size) {
  if (state_ != State::Connected) return false;
  return SSL_write(ssl_.get(), data, int(size)) == int(size);
}

std::optional<binary> DtlsSession::pollReceived() {
  if (received_.empty()) return std::nullopt;
  binary b = std::move(received_.front());
  received_.pop_front();
  return b;
}

// SSL_shutdown queues a close_notify. pollTransmit does not look at the state, so the alert can
// still be fetched after closing.
void DtlsSession::close() {
  if (state_ == State::Connected) SSL_shutdown(ssl_.get());
  state_ = State::Closed;
}

}  // namespace rtc
