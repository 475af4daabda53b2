#include "mls/src/crypto/hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "mls/errors.h"
#include "mls/src/crypto/openssl_util.h"

namespace mls::crypto {

const EVP_MD* sha256Md() {
  static EVP_MD* const md = checkPtr(EVP_MD_fetch(nullptr, "SHA256", nullptr), "sha256 fetch");
  return md;
}

Bytes sha256(BytesView data) {
  Bytes out(kHashLength);
  unsigned int len = 0;
  check(EVP_Digest(data.data(), data.size(), out.data(), &len, sha256Md(), nullptr), "sha256");
  return out;
}

namespace {

// HMAC over the concatenation of the parts, written into out (32 bytes).
void hmacInto(BytesView key, std::initializer_list<BytesView> parts, uint8_t* out) {
  static const uint8_t kZeroKey[kHashLength] = {};
  // An empty key is the same as HashLen zero bytes (both are zero-padded to the block size), and
  // keeps EVP_MAC_init from treating a null key as "keep the previous one".
  if (key.empty()) key = BytesView(kZeroKey, sizeof kZeroKey);
  // Fetched once: every key derivation runs through here. Kept for the life of the process.
  static EVP_MAC* const kHmac = checkPtr(EVP_MAC_fetch(nullptr, "HMAC", nullptr), "hmac fetch");
  ivra::MacCtxPtr ctx(checkPtr(EVP_MAC_CTX_new(kHmac), "hmac context"));
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  check(EVP_MAC_init(ctx.get(), key.data(), key.size(), params), "hmac init");
  for (auto p : parts)
    if (!p.empty()) check(EVP_MAC_update(ctx.get(), p.data(), p.size()), "hmac update");
  size_t len = 0;
  check(EVP_MAC_final(ctx.get(), out, &len, kHashLength), "hmac final");
  if (len != kHashLength) throw CryptoError("hmac produced an unexpected length");
}

}  // namespace

Bytes hmacSha256(BytesView key, BytesView data) {
  Bytes out(kHashLength);
  hmacInto(key, {data}, out.data());
  return out;
}

SecretBytes hkdfExtract(BytesView salt, BytesView ikm) {
  SecretBytes out(kHashLength);
  hmacInto(salt, {ikm}, out.data());
  return out;
}

SecretBytes hkdfExpand(BytesView prk, BytesView info, size_t length) {
  if (length > 255 * kHashLength) throw StateError("hkdf output too long");
  SecretBytes out(length);
  SecretBytes block(kHashLength);
  size_t done = 0;
  for (uint8_t counter = 1; done < length; ++counter) {
    uint8_t c = counter;
    BytesView previous = counter == 1 ? BytesView() : block.view();
    SecretBytes next(kHashLength);
    hmacInto(prk, {previous, info, BytesView(&c, 1)}, next.data());
    block = std::move(next);
    size_t take = std::min(kHashLength, length - done);
    std::copy(block.data(), block.data() + take, out.data() + done);
    done += take;
  }
  return out;
}

}  // namespace mls::crypto
