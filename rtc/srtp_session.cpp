/*
 * Encrypts and authenticates outgoing RTP and RTCP packets and does the reverse for incoming ones,
 * in place in the caller's buffer. start() must succeed first: it builds one libsrtp context per
 * direction from the local and remote keys, and the four packet methods return false without
 * theirs. Library initialization runs once per process and its result is remembered.
 */
#include "rtc/srtp_session.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

namespace rtc {

namespace {
constexpr size_t kMaxTrailer = SRTP_MAX_TRAILER_LEN;

bool initLibrary() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = srtp_init() == srtp_err_status_ok; });
  return ok;
}

bool makePolicy(srtp_policy_t& p, SrtpProfile profile, const binary& keySalt, bool outbound) {
  std::memset(&p, 0, sizeof p);
  if (profile == SrtpProfile::AeadAes128Gcm) {
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&p.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&p.rtcp);
  } else if (profile == SrtpProfile::AesCm128HmacSha1_80) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtcp);
  } else {
    return false;
  }
  // A wildcard policy: libsrtp sets up a stream for each new SSRC as it appears.
  p.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
  // The policy borrows the key bytes, so keySalt must outlive the srtp_create call.
  p.key = const_cast<unsigned char*>(keySalt.data());
  // Inbound packets may arrive up to about 1024 sequence numbers late before the replay check
  // rejects them.
  p.window_size = 1024;
  p.allow_repeat_tx = 1;
  p.next = nullptr;
  return true;
}
}  // namespace

SrtpSession::~SrtpSession() {
  if (out_) srtp_dealloc(out_);
  if (in_) srtp_dealloc(in_);
}

bool SrtpSession::gcmAvailable() {
  if (!initLibrary()) return false;
  static const bool available = [] {
    // 16 bytes of key and 12 of salt. The contents do not matter, as this context is created just
    // to see whether libsrtp accepts the cipher.
    binary key(28, 1);
    srtp_policy_t p;
    makePolicy(p, SrtpProfile::AeadAes128Gcm, key, true);
    srtp_t s = nullptr;
    bool ok = srtp_create(&s, &p) == srtp_err_status_ok;
    if (s) srtp_dealloc(s);
    return ok;
  }();
  return available;
}

bool SrtpSession::start(const SrtpKeys& keys) {
  if (!initLibrary()) return false;
  srtp_policy_t po, pi;
  if (!makePolicy(po, keys.profile, keys.localKeySalt, true) ||
      !makePolicy(pi, keys.profile, keys.remoteKeySalt, false))
    return false;
  if (srtp_create(&out_, &po) != srtp_err_status_ok) {
    out_ = nullptr;
    return false;
  }
  if (srtp_create(&in_, &pi) != srtp_err_status_ok) {
    // Rolled back so that ready() does not report a session that can send but not receive.
    srtp_dealloc(out_);
    out_ = nullptr;
    in_ = nullptr;
    return false;
  }
  return true;
}

bool SrtpSession::protectRtp(binary& packet) {
  if (!out_ || packet.size() < 12) return false;
  int len = int(packet.size());
  // libsrtp appends the tag in place, so the room must exist beforehand; the buffer is then cut to
  // the length it reports.
  packet.resize(packet.size() + kMaxTrailer);
  srtp_err_status_t e = srtp_protect(out_, packet.data(), &len);
  packet.resize(e == srtp_err_status_ok ? size_t(len) : size_t(len));
  return e == srtp_err_status_ok;
}

bool SrtpSession::protectRtcp(binary& packet) {
  if (!out_ || packet.size() < 8) return false;
  int len = int(packet.size());
  // The 4 extra bytes hold the SRTCP index that follows the payload.
  packet.resize(packet.size() + kMaxTrailer + 4);
  srtp_err_status_t e = srtp_protect_rtcp(out_, packet.data(), &len);
  packet.resize(size_t(len));
  return e == srtp_err_status_ok;
}

bool SrtpSession::unprotectRtp(binary& packet) {
  if (!in_ || packet.size() < 12) return false;
  int len = int(packet.size());
  if (srtp_unprotect(in_, packet.data(), &len) != srtp_err_status_ok) return false;
  packet.resize(size_t(len));
  return true;
}

bool SrtpSession::unprotectRtcp(binary& packet) {
  if (!in_ || packet.size() < 8) return false;
  int len = int(packet.size());
  if (srtp_unprotect_rtcp(in_, packet.data(), &len) != srtp_err_status_ok) return false;
  packet.resize(size_t(len));
  return true;
}

}  // namespace rtc
