/*
 * Seals and opens whole AES-128-GCM messages through OpenSSL's EVP calls. Both directions check
 * sizes, then feed key and nonce, associated data and body in that order, and deal with the tag
 * last. Nonces are not tracked here, so the caller must never repeat one under the same key.
 */
#include "mls/src/crypto/aead.h"

#include <openssl/evp.h>

#include <climits>

#include "mls/errors.h"
#include "mls/src/crypto/openssl_util.h"

namespace mls::crypto {

namespace {
void checkSizes(BytesView key, BytesView nonce, BytesView aad, size_t body) {
  if (key.size() != kAeadKeyLength || nonce.size() != kAeadNonceLength)
    throw StateError("aead key or nonce of the wrong size");
  // EVP takes lengths as int. Subtracting the tag from the limit, not adding it to body, keeps the
  // test itself from overflowing.
  if (aad.size() > INT_MAX || body > size_t(INT_MAX) - kAeadTagLength) throw StateError("aead input too long");
}
}  // namespace

Bytes aeadSeal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) {
  checkSizes(key, nonce, aad, plaintext.size());
  ivra::CipherCtxPtr ctx(checkPtr(EVP_CIPHER_CTX_new(), "aead context"));
  check(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), nonce.data()), "aead init");
  int len = 0;
  // A null output pointer marks the input as associated data, which is authenticated but not
  // encrypted.
  if (!aad.empty()) check(EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())), "aead aad");
  Bytes out(plaintext.size() + kAeadTagLength);
  int produced = 0;
  if (!plaintext.empty()) {
    check(EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), int(plaintext.size())), "aead encrypt");
    produced = len;
  }
  check(EVP_EncryptFinal_ex(ctx.get(), out.data() + produced, &len), "aead final");
  produced += len;
  if (size_t(produced) != plaintext.size()) throw CryptoError("aead produced an unexpected length");
  // The tag exists only after the final call, and goes right behind the ciphertext.
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kAeadTagLength), out.data() + produced), "aead tag");
  return out;
}

SecretBytes aeadOpen(BytesView key, BytesView nonce, BytesView aad, BytesView ciphertext) {
  // Must precede the subtraction, which would wrap. Exactly 16 bytes passes and means an empty
  // plaintext.
  if (ciphertext.size() < kAeadTagLength) throw ProtocolError("ciphertext shorter than its tag");
  size_t bodyLength = ciphertext.size() - kAeadTagLength;
  checkSizes(key, nonce, aad, bodyLength);
  ivra::CipherCtxPtr ctx(checkPtr(EVP_CIPHER_CTX_new(), "aead context"));
  check(EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), nonce.data()), "aead init");
  int len = 0;
  if (!aad.empty()) check(EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())), "aead aad");
  SecretBytes out(bodyLength);
  int produced = 0;
  if (bodyLength) {
    check(EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), int(bodyLength)), "aead decrypt");
    produced = len;
  }
  Bytes tag(ciphertext.begin() + bodyLength, ciphertext.end());
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kAeadTagLength), tag.data()), "aead tag");
  // The tag set above is compared here. Until that succeeds the decrypted bytes are
  // unauthenticated, so on failure they are cleared and never returned.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + produced, &len) <= 0) {
    out.clear();
    throw ProtocolError("authentication tag does not verify");
  }
  return out;
}

}  // namespace mls::crypto
