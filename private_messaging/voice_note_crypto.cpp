/*
 * Derives a receive key by elliptic-curve key agreement and an HMAC-SHA256 extract and expand,
 * then opens notes sealed under it with AES-256-GCM. deriveNoteKey has to succeed on an Agreement
 * before openVoiceNote accepts it, since the key and the conversation id stored there are what a
 * note is checked against. noteContext builds the salt input, the expand input and the
 * authenticated data, so both ends must agree on its byte layout. Failures come back as false or
 * an empty vector.
 */
#include "private_messaging/voice_note_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <climits>
#include <cmath>

#include "base/json.h"
#include "base/secure_wipe.h"

namespace app {
namespace {

// Starts the salt input, the expand input and the authenticated data; a different label would give
// other keys and tags than the sending side's.
constexpr std::string_view kContextLabel = "Ivra.private.v1";

// Empty output means failure, which the caller can tell apart because a digest has 32 bytes.
std::vector<uint8_t> sha256(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(32);
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 || n != 32) return {};
  return out;
}

// The number as an integer toward zero, when it fits.
bool truncatedInteger(const JsonValue* v, int64_t& out) {
  if (!v || !v->isNumber()) return false;
  const double t = std::trunc(v->number());
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // bound lies below 2^53, where a double still holds each integer exactly.
  if (!(t >= -9.0e15 && t <= 9.0e15)) return false;
  out = static_cast<int64_t>(t);
  return true;
}

}  // namespace

Agreement::Agreement() { mKeyPair = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

Agreement::Agreement(ShareKeyPair, const Agreement& other) {
  // Each agreement takes its own reference, which its destructor gives back. If that fails the
  // pointer stays null and the new agreement has no key pair.
  if (other.mKeyPair && EVP_PKEY_up_ref(other.mKeyPair) == 1) mKeyPair = other.mKeyPair;
}

Agreement::~Agreement() {
  secureWipe(mKey);
  EVP_PKEY_free(mKeyPair);
}

std::vector<uint8_t> Agreement::publicKeyDer() const {
  if (!mKeyPair) return {};
  const int n = i2d_PUBKEY(mKeyPair, nullptr);
  if (n <= 0) return {};
  std::vector<uint8_t> out(static_cast<size_t>(n));
  // i2d_PUBKEY advances the pointer it is given, hence the copy.
  unsigned char* p = out.data();
  if (i2d_PUBKEY(mKeyPair, &p) != n) return {};
  return out;
}

bool Agreement::loadPrivateKeyPkcs8(const std::vector<uint8_t>& der) {
  // The size limit keeps the cast to long lossless where long has 32 bits, as on Windows.
  if (der.empty() || der.size() > INT_MAX) return false;
  const unsigned char* p = der.data();
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  if (!key) return false;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
    EVP_PKEY_free(key);
    return false;
  }
  // Replaced just after the new key has passed its checks. Agreements sharing the old pair keep it
  // through their own references, and a note key derived earlier stays until the next derivation.
  EVP_PKEY_free(mKeyPair);
  mKeyPair = key;
  return true;
}

std::vector<uint8_t> noteBase64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > kNoteBase64MaxChars) return {};
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // EVP_DecodeBlock returns 3 bytes per 4 characters, padding included, but skips surrounding
  // white space. A shorter count therefore means that the text was not made of clean blocks.
  if (n < 0 || static_cast<size_t>(n) != out.size()) {
    secureWipe(out);
    return {};
  }
  size_t drop = 0;
  // The padding was decoded as zero bytes: "QUI=" gives 3 bytes and drops 1, "QQ==" drops 2. The
  // text has at least 4 characters here, so looking two from the end stays inside it.
  if (text.back() == '=') drop = text[text.size() - 2] == '=' ? 2 : 1;
  secureWipe(out.data() + out.size() - drop, drop);
  out.resize(out.size() - drop);
  return out;
}

// The zero byte before each part keeps {"ab", "c"} and {"a", "bc"} distinct, provided the parts
// contain no zero byte themselves.
std::vector<uint8_t> noteContext(const std::vector<std::string_view>& parts) {
  std::vector<uint8_t> out(kContextLabel.begin(), kContextLabel.end());
  for (std::string_view part : parts) {
    out.push_back(0);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::vector<uint8_t> hmacSha256(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(32);
  unsigned int n = 0;
  if (key.size() > INT_MAX ||
      !HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n) ||
      n != 32)
    return {};
  return out;
}

// Follows the HKDF scheme: the shared secret is extracted with a salt naming the conversation and
// both ids, then expanded with the direction. The agreement is written last, so an early return
// leaves it unchanged.
bool deriveNoteKey(Agreement& agreement, std::string_view peerPublicKeyBase64, std::string_view conversationId,
                   std::string_view selfId, std::string_view peerId) {
  std::vector<uint8_t> der = noteBase64Decode(peerPublicKeyBase64);
  if (der.size() < 60 || der.size() > 200 || !agreement.mKeyPair) return false;
  const unsigned char* p = der.data();
  ivra::PkeyPtr peer(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!peer || EVP_PKEY_get_base_id(peer.get()) != EVP_PKEY_EC) return false;

  ivra::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(agreement.mKeyPair, nullptr));
  size_t secretLength = 0;
  // The derive call with a null output asks for the secret's length.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &secretLength) != 1 || secretLength == 0)
    return false;
  std::vector<uint8_t> secret(secretLength);
  // Set up before the secret is filled, so the early returns below are covered as well.
  WipeOnExit wipeSecret(secret);
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &secretLength) != 1) return false;
  secret.resize(secretLength);

  // Both sides order the two ids the same way, so they compute the same salt.
  const std::string_view low = selfId < peerId ? selfId : peerId;
  // With "rcv" and "snd", either side gets low "rcv" and high "snd". The expand input further down
  // keeps peer before self, which makes the two directions' keys differ.
  const std::string_view high = selfId < peerId ? peerId : selfId;
  const std::vector<uint8_t> salt = sha256(noteContext({"conversation", conversationId, low, high}));
  if (salt.empty()) return false;
  std::vector<uint8_t> prk = hmacSha256(salt, secret);
  WipeOnExit wipePrk(prk);
  if (prk.empty()) return false;
  // The first expand block of the direction peer -> self.
  std::vector<uint8_t> info = noteContext({"note", conversationId, peerId, selfId});
  // The block counter of the first expand step; one HMAC block is 32 bytes, just the size of an
  // AES-256 key.
  info.push_back(0x01);
  std::vector<uint8_t> key = hmacSha256(prk, info);
  if (key.size() != 32) return false;

  secureWipe(agreement.mKey);
  agreement.mKey = std::move(key);
  agreement.mConversationId = std::string(conversationId);
  agreement.mPeerPublicKey = std::string(peerPublicKeyBase64);
  return agreement.hasKey();
}

// Checks the plain fields first, then decrypts. The caller's duration must equal the recorded one
// after truncation, so an announced 3001 against a recorded 3000 is refused before decryption.
std::vector<uint8_t> openVoiceNote(const Agreement& agreement, const JsonValue& note, std::string_view senderId,
                                   std::string_view recipientId, int64_t durationMs) {
  int64_t recorded = 0;
  if (!note.isObject() || note.getString("algorithm") != "AES-256-GCM" || !agreement.hasKey() ||
      note.getString("conversationId") != agreement.conversationId() || durationMs < 1 ||
      durationMs > kMaxNoteDurationMs || !truncatedInteger(note.find("durationMs"), recorded) || recorded != durationMs)
    return {};
  const JsonValue* nonceText = note.find("nonce");
  const JsonValue* sealedText = note.find("ciphertext");
  if (!nonceText || !nonceText->isString() || !sealedText || !sealedText->isString()) return {};
  const std::vector<uint8_t> nonce = noteBase64Decode(nonceText->text());
  const std::vector<uint8_t> sealed = noteBase64Decode(sealedText->text());
  // 17 is the 16-byte tag and at least one byte of audio. The upper limit also keeps the body
  // length within an int.
  if (nonce.size() != 12 || sealed.size() < 17 || sealed.size() > kMaxNoteCiphertext) return {};

  const std::string duration = std::to_string(durationMs);
  // Sender, recipient and the duration in decimal digits are authenticated but not encrypted; a
  // change in one of them makes the tag check fail.
  const std::vector<uint8_t> aad = noteContext({"note", agreement.conversationId(), senderId, recipientId, duration});
  const int bodyLength = static_cast<int>(sealed.size() - 16);
  std::vector<uint8_t> plain(static_cast<size_t>(bodyLength));
  ivra::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int n = 0, tail = 0;
  // The order matters to OpenSSL: the nonce length before the nonce, the authenticated data before
  // the ciphertext, and the expected tag before the final call, which verifies it.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, agreement.key().data(), nonce.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &n, sealed.data(), bodyLength) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(sealed.data() + bodyLength)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &tail) == 1 && n + tail == bodyLength;
  if (!ok) {
    // The update call has already written plaintext before the tag was verified, so it is wiped
    // and not returned.
    secureWipe(plain);
    return {};
  }
  return plain;
}

}  // namespace app
