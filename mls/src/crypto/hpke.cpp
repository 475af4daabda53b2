/*
 * Hybrid public key encryption: a Diffie-Hellman exchange with an ephemeral key yields a shared
 * secret, from which the key schedule derives an AEAD key, a base nonce and an exporter secret.
 * setupSender and setupReceiver reach the same Context from opposite halves of the key pairs,
 * provided mode, info and psk inputs agree. The Context then numbers its messages, so they must be
 * opened in the order they were sealed. sealBase and openBase wrap setup and a single message.
 */
#include "mls/src/crypto/hpke.h"

#include <limits>

#include "mls/errors.h"
#include "mls/src/crypto/aead.h"
#include "mls/src/crypto/hash.h"

namespace mls::crypto::hpke {

namespace {

constexpr uint16_t kKemId = 0x0010, kKdfId = 0x0001, kAeadId = 0x0001;
constexpr size_t kNsecret = 32;
// The KEM steps and the key schedule mix in different suite identifiers, which keeps their
// derivations apart.
const uint8_t kKemSuite[] = {'K', 'E', 'M', kKemId >> 8, kKemId & 0xff};
const uint8_t kHpkeSuite[] = {'H',           'P',         'K',           'E',          kKemId >> 8,
                              kKemId & 0xff, kKdfId >> 8, kKdfId & 0xff, kAeadId >> 8, kAeadId & 0xff};
const char kVersionLabel[] = "HPKE-v1";

BytesView label(const char* text) { return asBytes(text); }

SecretBytes labeledExtract(BytesView suite, BytesView salt, const char* lbl, BytesView ikm) {
  Bytes labeled = concat({asBytes(kVersionLabel), suite, label(lbl), ikm});
  SecretBytes out = hkdfExtract(salt, labeled);
  // The joined buffer holds a copy of ikm, which can be a Diffie-Hellman result or a psk.
  secureWipe(labeled.data(), labeled.size());
  return out;
}

SecretBytes labeledExpand(BytesView suite, BytesView prk, const char* lbl, BytesView info, size_t length) {
  // The requested length is part of the input, so a 16-byte output is not a prefix of the 32-byte
  // one. Two bytes are enough because hkdfExpand refuses anything above 255 * 32 = 8160.
  uint8_t len[2] = {uint8_t(length >> 8), uint8_t(length)};
  Bytes labeled = concat({BytesView(len, 2), asBytes(kVersionLabel), suite, label(lbl), info});
  return hkdfExpand(prk, labeled, length);
}

SecretBytes extractAndExpand(BytesView dh, BytesView kemContext) {
  SecretBytes prk = labeledExtract(kKemSuite, {}, "eae_prk", dh);
  return labeledExpand(kKemSuite, prk, "shared_secret", kemContext, kNsecret);
}

void verifyPskInputs(Mode mode, const SetupInputs& in) {
  bool gotPsk = !in.psk.empty(), gotPskId = !in.pskId.empty();
  if (gotPsk != gotPskId) throw StateError("hpke psk and psk id must come together");
  bool needsPsk = mode == Mode::Psk || mode == Mode::AuthPsk;
  if (gotPsk != needsPsk) throw StateError("hpke psk given for a mode without one, or missing");
  bool needsAuth = mode == Mode::Auth || mode == Mode::AuthPsk;
  // Either sender key passes here; each setup function then insists on the one its own direction
  // uses.
  if (needsAuth && !in.senderKey && !in.senderPublic) throw StateError("hpke auth mode needs the sender key");
}

Context keySchedule(Mode mode, BytesView sharedSecret, BytesView info, const SetupInputs& in) {
  SecretBytes pskIdHash = labeledExtract(kHpkeSuite, {}, "psk_id_hash", in.pskId);
  SecretBytes infoHash = labeledExtract(kHpkeSuite, {}, "info_hash", info);
  uint8_t m = uint8_t(mode);
  Bytes context = concat({BytesView(&m, 1), pskIdHash, infoHash});
  // The shared secret serves as the salt and the psk as the keying material, which is empty in
  // modes without a psk.
  SecretBytes secret = labeledExtract(kHpkeSuite, sharedSecret, "secret", in.psk);
  return Context(labeledExpand(kHpkeSuite, secret, "key", context, kAeadKeyLength),
                 labeledExpand(kHpkeSuite, secret, "base_nonce", context, kAeadNonceLength),
                 labeledExpand(kHpkeSuite, secret, "exp", context, kHashLength));
}

}  // namespace

Bytes Context::nonce() const {
  Bytes n = mBaseNonce.copyOut();
  if (n.size() != kAeadNonceLength) throw StateError("hpke context is not set up");
  // XORs the sequence number, big-endian, into the last eight nonce bytes. For mSeq = 258
  // (0x0102), byte 11 takes 0x02 and byte 10 takes 0x01; bytes 0 to 3 never change.
  for (int i = 0; i < 8; ++i) n[kAeadNonceLength - 1 - i] ^= uint8_t(mSeq >> (8 * i));
  return n;
}

void Context::advance() {
  // Wrapping to 0 would reuse nonces under the same key, so the counter stops instead.
  if (mSeq == std::numeric_limits<uint64_t>::max()) throw StateError("hpke message limit reached");
  ++mSeq;
}

Bytes Context::seal(BytesView aad, BytesView plaintext) {
  Bytes n = nonce();
  Bytes ct = aeadSeal(mKey, n, aad, plaintext);
  advance();
  return ct;
}

SecretBytes Context::open(BytesView aad, BytesView ciphertext) {
  Bytes n = nonce();
  SecretBytes pt = aeadOpen(mKey, n, aad, ciphertext);
  // Reached only when the tag verified: a rejected ciphertext throws above and leaves mSeq alone,
  // so the genuine message can still be opened.
  advance();
  return pt;
}

SecretBytes Context::exportSecret(BytesView exporterContext, size_t length) const {
  return labeledExpand(kHpkeSuite, mExporterSecret, "sec", exporterContext, length);
}

EcKey deriveKeyPair(BytesView ikm) {
  SecretBytes prk = labeledExtract(kKemSuite, {}, "dkp_prk", ikm);
  // The same ikm gives the same key pair. The counter is wider than a byte so that the loop can
  // end after 255; a uint8_t would wrap and stay in range.
  for (unsigned counter = 0; counter <= 255; ++counter) {
    uint8_t c = uint8_t(counter);
    SecretBytes candidate = labeledExpand(kKemSuite, prk, "candidate", BytesView(&c, 1), kP256ScalarLength);
    if (isValidScalar(candidate)) return EcKey::fromPrivate(candidate);
  }
  throw CryptoError("hpke key derivation found no valid scalar");
}

SenderSetup setupSender(Mode mode, const EcKey& recipient, BytesView info, const SetupInputs& in) {
  verifyPskInputs(mode, in);
  bool auth = mode == Mode::Auth || mode == Mode::AuthPsk;
  if (auth && !in.senderKey) throw StateError("hpke auth mode needs the sender's private key");
  // Declared at function scope because eph may point to it until the end.
  EcKey fresh;
  const EcKey* eph = in.ephemeral;
  if (!eph) {
    fresh = EcKey::generate();
    eph = &fresh;
  }
  SecretBytes dh = ecdh(*eph, recipient);
  Bytes kemContext = concat({eph->publicKey(), recipient.publicKey()});
  if (auth) {
    SecretBytes dh2 = ecdh(*in.senderKey, recipient);
    // Both sides must join the two results in this order, ephemeral first, or their secrets
    // differ.
    dh = SecretBytes::adopt(concat({dh, dh2}));
    kemContext = concat({kemContext, in.senderKey->publicKey()});
  }
  SenderSetup out;
  out.enc = eph->publicKey();
  out.sharedSecret = extractAndExpand(dh, kemContext);
  out.context = keySchedule(mode, out.sharedSecret, info, in);
  return out;
}

Context setupReceiver(Mode mode, BytesView enc, const EcKey& recipientPrivate, BytesView info, const SetupInputs& in) {
  verifyPskInputs(mode, in);
  bool auth = mode == Mode::Auth || mode == Mode::AuthPsk;
  if (auth && !in.senderPublic) throw StateError("hpke auth mode needs the sender's public key");
  EcKey ephPublic = EcKey::fromPublic(enc);
  // Same value as the sender's ecdh(*eph, recipient), computed from the other private key.
  SecretBytes dh = ecdh(recipientPrivate, ephPublic);
  Bytes kemContext = concat({enc, recipientPrivate.publicKey()});
  if (auth) {
    SecretBytes dh2 = ecdh(recipientPrivate, *in.senderPublic);
    dh = SecretBytes::adopt(concat({dh, dh2}));
    kemContext = concat({kemContext, in.senderPublic->publicKey()});
  }
  SecretBytes shared = extractAndExpand(dh, kemContext);
  return keySchedule(mode, shared, info, in);
}

Sealed sealBase(const EcKey& recipient, BytesView info, BytesView aad, BytesView plaintext) {
  // The context is dropped after one message, so sequence number 0 is the only one used.
  SenderSetup s = setupSender(Mode::Base, recipient, info);
  return Sealed{std::move(s.enc), s.context.seal(aad, plaintext)};
}

SecretBytes openBase(BytesView enc, const EcKey& recipientPrivate, BytesView info, BytesView aad,
                     BytesView ciphertext) {
  Context ctx = setupReceiver(Mode::Base, enc, recipientPrivate, info);
  return ctx.open(aad, ciphertext);
}

}  // namespace mls::crypto::hpke
