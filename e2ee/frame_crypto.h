// Media-frame cipher: AES-128-GCM over one encoded audio (Opus) or video (VP8) frame. The first
// bytes of the frame stay in the clear as additional data so that routers can still read the codec
// header; a 30-byte trailer carries the tag, the IV and the key index:
//
//   header (h) | ciphertext (n - h) | tag (16) | IV: salt (4) + counter big-endian (8) | 12 | key index
//
// The same source is built into the library (where IVRA_E2EE_LIBRARY_BUILD is defined and the
// caller names the kind of frame) and into the program, which only carries video and always applies
// the video header rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "base/openssl_handles.h"

namespace ivra::e2ee {

inline constexpr size_t kFrameKeySize = 16;
inline constexpr size_t kFrameTrailerSize = 30;
inline constexpr size_t kMaxPlainFrame = 0x200000;                       // 2 MiB
inline constexpr size_t kMaxFrame = kMaxPlainFrame + kFrameTrailerSize;  // 2,097,182
inline constexpr int kFrameKindVideo = 0;
inline constexpr int kFrameKindAudio = 1;

// The 16-byte frame key from 32 bytes of key material (PBKDF2-HMAC-SHA256, 100000 iterations).
// Throws std::invalid_argument("invalid-media-material") for material of another length and
// std::runtime_error("media-key-derivation-failed") when OpenSSL fails.
std::vector<uint8_t> deriveMediaKey(std::span<const uint8_t> material);

// Bytes at the start of a frame that stay in the clear: 1 for audio; for VP8 3 for an inter frame
// (bit 0 of the first byte set) and 10 for a key frame. Throws std::invalid_argument("invalid-frame")
// for an empty frame or one longer than kMaxFrame.
#if defined(IVRA_E2EE_LIBRARY_BUILD)
size_t clearHeaderSize(std::span<const uint8_t> frame, int kind);
#else
size_t clearHeaderSize(std::span<const uint8_t> frame);
#endif

class FrameCrypto {
 public:
  // Copies the 16-byte key and draws a fresh 4-byte salt. Throws std::invalid_argument
  // ("invalid-media-material") for a key of another length and std::runtime_error
  // ("rng-unavailable") when no random bytes can be had.
  FrameCrypto(std::span<const uint8_t> key, int keyIndex);
  ~FrameCrypto();
  FrameCrypto(const FrameCrypto&) = delete;
  FrameCrypto& operator=(const FrameCrypto&) = delete;

  // Every call may come from any thread; one mutex serialises them.
#if defined(IVRA_E2EE_LIBRARY_BUILD)
  std::vector<uint8_t> encrypt(std::span<const uint8_t> frame, int kind);
  std::vector<uint8_t> decrypt(std::span<const uint8_t> frame, int kind);
#else
  std::vector<uint8_t> encrypt(std::span<const uint8_t> frame);
  std::vector<uint8_t> decrypt(std::span<const uint8_t> frame);
#endif
  // Wipes key and salt; both operations fail with "cryptor-not-ready" afterwards.
  void close();

 private:
  std::vector<uint8_t> encryptFrame(std::span<const uint8_t> frame, bool audio);
  std::vector<uint8_t> decryptFrame(std::span<const uint8_t> frame, bool audio);
  EVP_CIPHER_CTX* context(bool encrypting);

  std::mutex mMutex;
  uint8_t mKey[kFrameKeySize] = {};
  ivra::CipherCtxPtr mEncryptCtx;  // made on first use, each holding the key schedule
  ivra::CipherCtxPtr mDecryptCtx;
  uint8_t mSalt[4] = {};
  uint8_t mKeyIndex = 0;
  uint64_t mCounter = 0;
  bool mClosed = false;
};

}  // namespace ivra::e2ee
