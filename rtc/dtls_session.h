// DTLS 1.2 (RFC 6347) in either role on OpenSSL, without sockets: datagrams in, datagrams out,
// with the SRTP extension (RFC 5764) and the peer's certificate checked against the fingerprint
// from its session description.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/openssl_handles.h"
#include "base/tls_handles.h"
#include "rtc/byte_io.h"

namespace rtc {

// A self-signed ECDSA P-256 certificate, made once per peer connection.
class Certificate {
 public:
  static std::shared_ptr<Certificate> generate(const std::string& commonName = "ivra-rtc");
  X509* x509() const { return x509_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  std::string fingerprint() const { return fingerprint_; }  // "sha-256 AB:CD:..."

 private:
  Certificate() = default;
  ivra::X509Ptr x509_;
  ivra::PkeyPtr key_;
  std::string fingerprint_;
};

// Fingerprint of a certificate with the named hash ("sha-256", "sha-1", ...): "AB:CD:...", empty
// when the hash is unknown.
std::string certificateFingerprint(X509* cert, const std::string& hashName);

enum class SrtpProfile { None, AesCm128HmacSha1_80, AeadAes128Gcm };

struct SrtpKeys {
  SrtpProfile profile = SrtpProfile::None;
  binary localKeySalt, remoteKeySalt;  // master key followed by master salt
  ~SrtpKeys();
};

class DtlsSession {
 public:
  enum class State { New, Handshaking, Connected, Failed, Closed };

  // expectedFingerprint: "hash HEX:HEX..." from the peer's description. offerGcm adds
  // SRTP_AEAD_AES_128_GCM in front of SRTP_AES128_CM_SHA1_80.
  DtlsSession(std::shared_ptr<Certificate> cert, bool client, std::string expectedFingerprint, bool offerGcm);
  ~DtlsSession();
  DtlsSession(const DtlsSession&) = delete;
  DtlsSession& operator=(const DtlsSession&) = delete;

  // The first retransmission of a flight waits this long (400 ms unless set); later ones double it
  // up to 3.2 s. Set before start.
  void setInitialRetransmitMs(int ms);
  int initialRetransmitMs() const { return initialRetransmitMs_; }

  void start(int64_t now);
  void handleDatagram(const uint8_t* data, size_t size, int64_t now);
  void handleTimeout(int64_t now);
  // Absolute time of the next retransmission, or -1.
  int64_t nextTimeout(int64_t now) const;
  std::optional<binary> pollTransmit();
  void close();

  State state() const { return state_; }
  bool client() const { return client_; }
  std::string error() const { return error_; }
  const SrtpKeys& srtpKeys() const { return keys_; }

  // Application data (SCTP) after the handshake.
  bool send(const uint8_t* data, size_t size);
  std::optional<binary> pollReceived();

  struct DatagramBio;

 private:
  void drive(int64_t now);
  void onConnected();
  void fail(const std::string& why);

  std::shared_ptr<Certificate> cert_;
  bool client_;
  std::string expected_;
  std::unique_ptr<DatagramBio> datagram_;  // the data of ssl_'s BIO, which must not outlive it
  ivra::SslCtxPtr ctx_;
  ivra::SslPtr ssl_;  // owns the BIO
  State state_ = State::New;
  int initialRetransmitMs_ = 400;
  std::string error_;
  SrtpKeys keys_;
  std::deque<binary> received_;
};

const char* srtpProfileName(SrtpProfile p);

}  // namespace rtc
