/*
 * Encrypts and authenticates single blocks with AES-256-GCM under a random key drawn at
 * construction. Sealing yields a 12-byte IV, the ciphertext and a 16-byte tag, and opening reads
 * the same layout back. Asset id and block number are authenticated but not stored, so the caller
 * must give the same pair to open a block. One mutex covers key, counter and closed flag, and
 * closing is final.
 */
#include "e2ee/cache_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/openssl_handles.h"
#include "base/secure_wipe.h"

namespace ivra::e2ee {

namespace {

constexpr char kLabel[] = "Ivra.local-cache.v1";  // 19 bytes
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

}  // namespace

CacheCrypto::CacheCrypto() {
  // The destructor does not run when a constructor throws, so partly filled key material is wiped
  // here.
  if (RAND_bytes(mKey, sizeof mKey) != 1 || RAND_bytes(mPrefix, sizeof mPrefix) != 1) {
    app::secureWipe(mKey, sizeof mKey);
    app::secureWipe(mPrefix, sizeof mPrefix);
    throw std::runtime_error("cache-rng");
  }
}

CacheCrypto::~CacheCrypto() { close(); }

// Taking the lock lets a running seal or open finish before its key is wiped; calling this again
// is harmless.
void CacheCrypto::close() {
  std::lock_guard lock(mMutex);
  mClosed = true;
  app::secureWipe(mKey, sizeof mKey);
  app::secureWipe(mPrefix, sizeof mPrefix);
  mCounter = 0;
}

// Layout: label in bytes 0-18, zero at 19, id at 20-55, big-endian block at 56-59; block 258 ends
// in 00 00 01 02. The length check also keeps the 36-byte copy in bounds.
std::vector<uint8_t> CacheCrypto::aad(std::string_view assetId, uint32_t block) {
  if (assetId.size() != 36) throw std::invalid_argument("cache-asset");
  for (char c : assetId)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) throw std::invalid_argument("cache-asset");
  std::vector<uint8_t> out(kCacheAadSize);
  std::memcpy(out.data(), kLabel, 19);
  out[19] = 0;
  std::memcpy(out.data() + 20, assetId.data(), 36);
  for (int i = 0; i < 4; ++i) out[56 + size_t(i)] = uint8_t(block >> (24 - 8 * i));
  return out;
}

std::vector<uint8_t> CacheCrypto::seal(std::string_view assetId, uint32_t block, std::span<const uint8_t> plaintext) {
  std::lock_guard lock(mMutex);
  // Refusing at the maximum stops the counter from wrapping, since GCM must not repeat an IV under
  // one key.
  if (mClosed || mCounter == std::numeric_limits<uint64_t>::max()) throw std::runtime_error("cache-closed");
  const size_t n = plaintext.size();
  if (n == 0 || n > kMaxCacheBlock) throw std::invalid_argument("cache-limit");
  const std::vector<uint8_t> ad = aad(assetId, block);

  std::vector<uint8_t> out(n + kCacheOverhead);
  std::memcpy(out.data(), mPrefix, 4);
  for (int i = 0; i < 8; ++i) out[4 + size_t(i)] = uint8_t(mCounter >> (56 - 8 * i));
  ++mCounter;  // a failed seal still consumes its IV

  ivra::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  // A null output feeds additional data only; the next update overwrites len, so the size check
  // counts ciphertext alone.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, mKey, out.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, ad.data(), int(ad.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), out.data() + kIvSize, &len, plaintext.data(), int(n)) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), out.data() + kIvSize + len, &fin) == 1 && size_t(len) + size_t(fin) == n &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), out.data() + kIvSize + n) == 1;
  if (!ok) {
    app::secureWipe(out);
    throw std::runtime_error("cache-encrypt");
  }
  return out;
}

std::vector<uint8_t> CacheCrypto::open(std::string_view assetId, uint32_t block, std::span<const uint8_t> sealed) {
  std::lock_guard lock(mMutex);
  if (mClosed) throw std::runtime_error("cache-closed");
  const size_t m = sealed.size();
  // The first test keeps the subtraction from going below zero; together they admit plaintexts of
  // 1 to kMaxCacheBlock bytes.
  if (m < kCacheOverhead + 1 || m - (kCacheOverhead + 1) > kMaxCacheBlock - 1)
    throw std::invalid_argument("cache-limit");
  const std::vector<uint8_t> ad = aad(assetId, block);

  const size_t n = m - kCacheOverhead;
  std::vector<uint8_t> out(n);
  ivra::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, mKey, sealed.data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, ad.data(), int(ad.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data() + kIvSize, int(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize),
                                const_cast<uint8_t*>(sealed.data() + m - kTagSize)) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) == 1 && size_t(len) + size_t(fin) == n;
  if (!ok) {
    // GCM decrypts into out before the tag is checked, so unauthenticated plaintext is wiped, not
    // returned.
    app::secureWipe(out);
    throw std::runtime_error("cache-authentication");
  }
  return out;
}

}  // namespace ivra::e2ee
