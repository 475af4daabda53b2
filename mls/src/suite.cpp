/*
 * Builds the byte strings that the labelled operations hash, sign, encrypt or expand, and hands
 * them to the SHA-256, HMAC, HKDF, ECDSA and HPKE code. Key derivation goes through
 * expandWithLabel, on which deriveSecret and deriveTreeSecret are built. Signing, verifying and
 * HPKE share labelHead, so both ends of an operation work on the same bytes. No state is kept
 * between calls.
 */
#include "mls/src/suite.h"

#include <string>

#include "mls/errors.h"
#include "mls/src/codec.h"
#include "mls/src/crypto/hash.h"
#include "mls/src/crypto/hpke.h"

namespace mls {

namespace {
Bytes prefixed(std::string_view label) {
  std::string full = "MLS 1.0 ";
  full.append(label);
  return toBytes(full);
}
}  // namespace

Bytes hashOf(BytesView data) { return crypto::sha256(data); }
Bytes macOf(BytesView key, BytesView data) { return crypto::hmacSha256(key, data); }

SecretBytes kdfExtract(BytesView salt, BytesView ikm) { return crypto::hkdfExtract(salt, ikm); }

SecretBytes expandWithLabel(BytesView secret, std::string_view label, BytesView context, size_t length) {
  // The length is written as a uint16, so a larger one would be cut: 0x10000 would be encoded as
  // 0.
  if (length > 0xffff) throw StateError("expand length too large");
  Writer w;
  w.u16(uint16_t(length));
  w.opaque(prefixed(label));
  w.opaque(context);
  return crypto::hkdfExpand(secret, w.bytes(), length);
}

SecretBytes deriveSecret(BytesView secret, std::string_view label) { return expandWithLabel(secret, label, {}, kNh); }

SecretBytes deriveTreeSecret(BytesView secret, std::string_view label, uint32_t generation, size_t length) {
  // Big-endian whatever the host: generation 258 gives the bytes 0, 0, 1, 2.
  uint8_t g[4] = {uint8_t(generation >> 24), uint8_t(generation >> 16), uint8_t(generation >> 8), uint8_t(generation)};
  return expandWithLabel(secret, label, BytesView(g, 4), length);
}

// The label goes in as given, without the prefix that prefixed() adds, so callers pass the full
// text.
Bytes refHash(std::string_view label, BytesView value) {
  Writer w;
  w.opaque(asBytes(label));
  w.opaque(value);
  return hashOf(w.bytes());
}

Bytes makeKeyPackageRef(BytesView encodedKeyPackage) {
  return refHash("MLS 1.0 KeyPackage Reference", encodedKeyPackage);
}

Bytes makeProposalRef(BytesView encodedAuthenticatedContent) {
  return refHash("MLS 1.0 Proposal Reference", encodedAuthenticatedContent);
}

namespace {
// The labelled input of SignWithLabel and EncryptWithLabel is "MLS 1.0 " + label, then the content,
// each as an opaque field; labelHead is what stands before the content's bytes, so a signature
// check can hash the content where it lies.
Bytes labelHead(std::string_view label, size_t contentSize) {
  Writer head;
  head.opaque(prefixed(label));
  // Only the length is written here; exactly contentSize bytes must follow the head.
  head.varint(contentSize);
  return head.take();
}

Bytes labeledContent(std::string_view label, BytesView content) {
  Writer w;
  w.raw(labelHead(label, content.size()));
  w.raw(content);
  return w.take();
}
}  // namespace

Bytes signWithLabel(const EcKey& key, std::string_view label, BytesView content) {
  SecretBytes input = SecretBytes::adopt(labeledContent(label, content));
  return crypto::ecdsaSign(key, input);
}

bool verifyWithLabel(BytesView publicKey, std::string_view label, BytesView content, BytesView signature) {
  // The two pieces in this order give the bytes signWithLabel signs, without copying the content
  // behind the head.
  return crypto::ecdsaVerify(publicKey, {labelHead(label, content.size()), content}, signature);
}

void addWithLabel(crypto::SignatureBatch& batch, BytesView publicKey, std::string_view label, BytesView content,
                  BytesView signature) {
  batch.add(publicKey, {labelHead(label, content.size()), content}, signature);
}

HpkeCiphertext encryptWithLabel(BytesView publicKey, std::string_view label, BytesView context, BytesView plaintext) {
  EcKey recipient = EcKey::fromPublic(publicKey);
  // The labelled context is the HPKE info and the associated data stays empty. decryptWithLabel
  // has to rebuild the same info or the ciphertext does not open.
  auto sealed = crypto::hpke::sealBase(recipient, labeledContent(label, context), {}, plaintext);
  return HpkeCiphertext{std::move(sealed.enc), std::move(sealed.ciphertext)};
}

SecretBytes decryptWithLabel(const EcKey& privateKey, std::string_view label, BytesView context, BytesView kemOutput,
                             BytesView ciphertext) {
  return crypto::hpke::openBase(kemOutput, privateKey, labeledContent(label, context), {}, ciphertext);
}

EcKey deriveHpkeKeyPair(BytesView secret) { return crypto::hpke::deriveKeyPair(secret); }

}  // namespace mls
