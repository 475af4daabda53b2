/*
 * Encrypts and authenticates single media frames with one key, leaving a short codec prefix
 * readable. The public encrypt and decrypt calls take the mutex and hand over to encryptFrame and
 * decryptFrame, which rely on it being held because they share mClosed, mCounter and one OpenSSL
 * context per direction. Those contexts are built from the stored key on first use and dropped by
 * close, after which no frame is processed. Each frame carries its own IV in the trailer, so
 * frames can be decrypted in any order with just the key and its index.
 */
#include "e2ee/frame_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/secure_wipe.h"

namespace ivra::e2ee {

namespace {

constexpr size_t kTagSize = 16;
constexpr size_t kIvSize = 12;
constexpr char kKeySalt[] = "LKFrameEncryptionKey";  // 20 bytes, used without the terminator
constexpr int kKeyIterations = 100000;

// The result can exceed the frame's length: a 4-byte frame starting with 0x10 gives 10. Callers
// must compare it with the size before copying or subtracting.
size_t headerRule(std::span<const uint8_t> frame, bool audio) {
  // The empty check must come before frame[0] is read, and the upper bound keeps the later casts
  // of sizes to int in range.
  if (frame.empty() || frame.size() > kMaxFrame) throw std::invalid_argument("invalid-frame");
  if (audio) return 1;
  return (frame[0] & 1) ? 3 : 10;
}

}  // namespace

std::vector<uint8_t> deriveMediaKey(std::span<const uint8_t> material) {
  if (material.size() != 32) throw std::invalid_argument("invalid-media-material");
  std::vector<uint8_t> key(kFrameKeySize);
  // The derivation has no random input, so both ends get the same key from the same material.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(material.data()), int(material.size()),
                        reinterpret_cast<const unsigned char*>(kKeySalt), int(sizeof kKeySalt - 1), kKeyIterations,
                        EVP_sha256(), int(key.size()), key.data()) != 1) {
    app::secureWipe(key);
    throw std::runtime_error("media-key-derivation-failed");
  }
  return key;
}

#if defined(IVRA_E2EE_LIBRARY_BUILD)
// A kind other than kFrameKindAudio, even an unknown number, gets the video rule.
size_t clearHeaderSize(std::span<const uint8_t> frame, int kind) { return headerRule(frame, kind == kFrameKindAudio); }
#else
size_t clearHeaderSize(std::span<const uint8_t> frame) { return headerRule(frame, false); }
#endif

// The trailer has one byte for the index, so only the low 8 bits are kept: 257 becomes 1.
FrameCrypto::FrameCrypto(std::span<const uint8_t> key, int keyIndex) : mKeyIndex(uint8_t(keyIndex & 0xff)) {
  if (key.size() != kFrameKeySize) throw std::invalid_argument("invalid-media-material");
  std::memcpy(mKey, key.data(), kFrameKeySize);
  // The counter starts at 0 in each object, so when two objects hold the same key only the salt
  // tells their IVs apart.
  if (RAND_bytes(mSalt, sizeof mSalt) != 1) {
    // A constructor that throws never reaches the destructor, so the copied key has to be wiped
    // here.
    app::secureWipe(mKey, sizeof mKey);
    throw std::runtime_error("rng-unavailable");
  }
}

FrameCrypto::~FrameCrypto() { close(); }

// May be called repeatedly; the destructor calls it again. Setting mClosed under the lock stops a
// later frame from building a context out of the zeroed key.
void FrameCrypto::close() {
  std::lock_guard lock(mMutex);
  mClosed = true;
  app::secureWipe(mKey, sizeof mKey);
  app::secureWipe(mSalt, sizeof mSalt);
  // Freeing a context wipes the key schedule it holds.
  mEncryptCtx.reset();
  mDecryptCtx.reset();
}

#if defined(IVRA_E2EE_LIBRARY_BUILD)
std::vector<uint8_t> FrameCrypto::encrypt(std::span<const uint8_t> frame, int kind) {
  std::lock_guard lock(mMutex);
  return encryptFrame(frame, kind == kFrameKindAudio);
}
std::vector<uint8_t> FrameCrypto::decrypt(std::span<const uint8_t> frame, int kind) {
  std::lock_guard lock(mMutex);
  return decryptFrame(frame, kind == kFrameKindAudio);
}
#else
std::vector<uint8_t> FrameCrypto::encrypt(std::span<const uint8_t> frame) {
  std::lock_guard lock(mMutex);
  return encryptFrame(frame, false);
}
std::vector<uint8_t> FrameCrypto::decrypt(std::span<const uint8_t> frame) {
  std::lock_guard lock(mMutex);
  return decryptFrame(frame, false);
}
#endif

// The key is set into each context once; a frame then only sets its IV.
EVP_CIPHER_CTX* FrameCrypto::context(bool encrypting) {
  ivra::CipherCtxPtr& ctx = encrypting ? mEncryptCtx : mDecryptCtx;
  if (ctx) return ctx.get();
  // Kept in a local until the key is set, so a failed setup leaves the member null and the next
  // frame tries again.
  ivra::CipherCtxPtr made(EVP_CIPHER_CTX_new());
  if (!made || EVP_CipherInit_ex(made.get(), EVP_aes_128_gcm(), nullptr, mKey, nullptr, encrypting ? 1 : 0) != 1)
    return nullptr;
  ctx = std::move(made);
  return ctx.get();
}

std::vector<uint8_t> FrameCrypto::encryptFrame(std::span<const uint8_t> frame, bool audio) {
  // Refuses before the counter can wrap, since GCM loses both secrecy and authenticity once an IV
  // repeats under a key.
  if (mClosed || mCounter == std::numeric_limits<uint64_t>::max()) throw std::runtime_error("cryptor-not-ready");
  const size_t n = frame.size();
  const size_t h = headerRule(frame, audio);
  // At least one byte must be left to encrypt: a 10-byte key frame is refused, 11 bytes pass.
  // headerRule allows for a trailer, hence the tighter upper bound here.
  if (h >= n || n > kMaxPlainFrame) throw std::invalid_argument("short-frame");

  uint8_t iv[kIvSize];
  std::memcpy(iv, mSalt, 4);
  for (int i = 0; i < 8; ++i) iv[4 + i] = uint8_t(mCounter >> (56 - 8 * i));
  ++mCounter;  // a failed frame still consumes its IV

  // A 100-byte inter frame gives 130 bytes: 3 clear, 97 encrypted, tag at 100, IV at 116, IV
  // length at 128, key index at 129.
  std::vector<uint8_t> out(n + kFrameTrailerSize);
  std::memcpy(out.data(), frame.data(), h);
  EVP_CIPHER_CTX* ctx = context(true);
  int len = 0, fin = 0;
  // GCM needs this order: IV, additional data (null output), payload, final, and only then the
  // tag. The second update overwrites len, so the sum counts payload bytes alone.
  bool ok = ctx && EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, frame.data(), int(h)) == 1 &&
            EVP_EncryptUpdate(ctx, out.data() + h, &len, frame.data() + h, int(n - h)) == 1 &&
            EVP_EncryptFinal_ex(ctx, out.data() + h + len, &fin) == 1 && size_t(len) + size_t(fin) == n - h &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), out.data() + n) == 1;
  if (!ok) {
    app::secureWipe(out);
    throw std::runtime_error("frame-encryption-failed");
  }
  std::memcpy(out.data() + n + kTagSize, iv, kIvSize);
  out[n + 28] = uint8_t(kIvSize);
  out[n + 29] = mKeyIndex;
  return out;
}

std::vector<uint8_t> FrameCrypto::decryptFrame(std::span<const uint8_t> frame, bool audio) {
  if (mClosed) throw std::runtime_error("cryptor-not-ready");
  const size_t m = frame.size();
  const size_t h = headerRule(frame, audio);  // also bounds m
  // The size test comes first so that the reads from the end stay inside the frame; the shortest
  // audio frame accepted is 32 bytes.
  if (h + kFrameTrailerSize >= m || frame[m - 2] != kIvSize || frame[m - 1] != mKeyIndex)
    throw std::invalid_argument("invalid-encrypted-frame");

  const size_t cipherLen = m - kFrameTrailerSize - h;
  const uint8_t* tag = frame.data() + m - kFrameTrailerSize;
  // 14 is the 12 IV bytes plus the length and index bytes behind them.
  const uint8_t* iv = frame.data() + m - 14;
  std::vector<uint8_t> out(m - kFrameTrailerSize);
  std::memcpy(out.data(), frame.data(), h);
  EVP_CIPHER_CTX* ctx = context(false);
  int len = 0, fin = 0;
  // Plaintext reaches out before the tag is checked in the final call, so nothing may be returned
  // until that succeeds. The clear header is authenticated too: changing it fails here.
  bool ok = ctx && EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, frame.data(), int(h)) == 1 &&
            EVP_DecryptUpdate(ctx, out.data() + h, &len, frame.data() + h, int(cipherLen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), const_cast<uint8_t*>(tag)) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + h + len, &fin) == 1 && size_t(len) + size_t(fin) == cipherLen;
  if (!ok) {
    app::secureWipe(out);
    throw std::runtime_error("frame-authentication-failed");
  }
  return out;
}

}  // namespace ivra::e2ee
