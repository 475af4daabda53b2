// SRTP and SRTCP (RFC 3711) on libsrtp2 for one DTLS-SRTP transport: one outbound and one inbound
// context keyed from the DTLS exporter. Retransmissions may repeat sequence numbers on send.
#pragma once

#include <cstdint>

#include "rtc/byte_io.h"
#include "rtc/dtls_session.h"

typedef struct srtp_ctx_t_ srtp_ctx_t;

namespace rtc {

class SrtpSession {
 public:
  SrtpSession() = default;
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // False when libsrtp refuses the keys or profile.
  bool start(const SrtpKeys& keys);
  bool ready() const { return out_ != nullptr; }

  // In place; the buffer grows by the authentication tag. False on error.
  bool protectRtp(binary& packet);
  bool protectRtcp(binary& packet);
  bool unprotectRtp(binary& packet);
  bool unprotectRtcp(binary& packet);

  // True when this libsrtp build has AES-GCM.
  static bool gcmAvailable();

 private:
  srtp_ctx_t* out_ = nullptr;
  srtp_ctx_t* in_ = nullptr;
};

}  // namespace rtc
