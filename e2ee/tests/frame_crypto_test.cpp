// The media-frame cipher, built once as the library's copy (frames of a named kind) and once as the
// program's copy (video rule only); this file runs against either.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "e2ee/tests/failure_expect.h"

namespace ivra::e2ee {
namespace {

using Bytes = std::vector<uint8_t>;

// Sixteen bytes, the key size of AES-128; the constructor refuses a key of 15 bytes.
const Bytes kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

#if defined(IVRA_E2EE_LIBRARY_BUILD)
constexpr bool kHasKinds = true;
// These wrappers give both builds one call shape, so the tests below are written once. Here the
// kind reaches the cipher; in the other branch it is dropped, so a test that passes
// kFrameKindAudio there gets the video rule.
Bytes enc(FrameCrypto& c, const Bytes& f, int kind) { return c.encrypt(f, kind); }
Bytes dec(FrameCrypto& c, const Bytes& f, int kind) { return c.decrypt(f, kind); }
size_t header(const Bytes& f, int kind) { return clearHeaderSize(f, kind); }
#else
constexpr bool kHasKinds = false;
Bytes enc(FrameCrypto& c, const Bytes& f, int) { return c.encrypt(f); }
Bytes dec(FrameCrypto& c, const Bytes& f, int) { return c.decrypt(f); }
size_t header(const Bytes& f, int) { return clearHeaderSize(f); }
#endif

// Builds a repeatable frame. Byte i is i * 31 + 7 modulo 256, so neighbouring bytes differ and a
// shifted copy would show. The first byte is then replaced, because its lowest bit decides the
// video header: 0x01 gives 3 clear bytes, 0x00 or 0x10 gives 10. A size of 0 yields an empty
// frame.
Bytes frameOf(size_t n, uint8_t first) {
  Bytes f(n);
  for (size_t i = 0; i < n; ++i) f[i] = uint8_t(i * 31 + 7);
  if (n) f[0] = first;
  return f;
}

// Reads the big-endian counter out of the trailer. The last two bytes are the IV length and the
// key index, and the eight before them are the counter: in a 70-byte encrypted frame these are
// bytes 60 to 67. The input must hold at least 10 bytes, or the start index wraps around.
uint64_t counterOf(const Bytes& encrypted) {
  uint64_t c = 0;
  for (size_t i = encrypted.size() - 10; i < encrypted.size() - 2; ++i) c = c << 8 | encrypted[i];
  return c;
}

TEST(FrameCrypto, ClearHeaderFollowsKindAndKeyFrameBit) {
  EXPECT_EQ(header(frameOf(20, 0x01), kFrameKindVideo), 3u);   // VP8 inter frame
  EXPECT_EQ(header(frameOf(20, 0x10), kFrameKindVideo), 10u);  // VP8 key frame
  // The program's copy knows no audio frames: an audio-sized frame follows the video rule.
  EXPECT_EQ(header(frameOf(2, 0x10), kFrameKindAudio), kHasKinds ? 1u : 10u);
  EXPECT_REJECTS(header(Bytes{}, kFrameKindVideo), "invalid-frame");
  EXPECT_EQ(header(frameOf(kMaxFrame, 0x01), kFrameKindVideo), 3u);
  EXPECT_REJECTS(header(frameOf(kMaxFrame + 1, 0x01), kFrameKindVideo), "invalid-frame");
}

// Encryption adds 30 bytes: a 16-byte tag, a 12-byte IV, the IV length and the key index. So a
// 4-byte inter frame, with 3 bytes in the clear and 1 encrypted, becomes 34 bytes. A frame that is
// all header and one just above kMaxPlainFrame both fail as "short-frame"; only an empty frame or
// one above kMaxFrame is "invalid-frame".
TEST(FrameCrypto, SizesAndLimits) {
  struct Case {
    int kind;
    uint8_t first;
    size_t size;
    const char* failure;  // null: encrypts to size + 30
  };
  std::vector<Case> cases = {
      {kFrameKindVideo, 0x01, 3, "short-frame"},  // header is the whole frame
      {kFrameKindVideo, 0x01, 4, nullptr},
      {kFrameKindVideo, 0x00, 10, "short-frame"},
      {kFrameKindVideo, 0x00, 11, nullptr},
      {kFrameKindVideo, 0x01, kMaxPlainFrame, nullptr},
      {kFrameKindVideo, 0x01, kMaxPlainFrame + 1, "short-frame"},
      {kFrameKindVideo, 0x01, kMaxFrame, "short-frame"},
      {kFrameKindVideo, 0x01, kMaxFrame + 1, "invalid-frame"},
      {kFrameKindVideo, 0x01, 0, "invalid-frame"},
  };
  if (kHasKinds) {
    cases.push_back({kFrameKindAudio, 0x10, 1, "short-frame"});
    cases.push_back({kFrameKindAudio, 0x10, 2, nullptr});
  } else {
    cases.push_back({kFrameKindAudio, 0x10, 2, "short-frame"});  // video rule: 10 bytes of header
  }
  // One cipher serves every case, so a refused frame must leave it usable for the next one.
  FrameCrypto c(kKey, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " size " << k.size);
    Bytes f = frameOf(k.size, k.first);
    if (k.failure) {
      EXPECT_REJECTS(enc(c, f, k.kind), k.failure);
    } else {
      Bytes e = enc(c, f, k.kind);
      EXPECT_EQ(e.size(), k.size + 30);
      EXPECT_EQ(dec(c, e, k.kind), f);
    }
  }
}

// An independent AES-128-GCM decryption of the trailer layout: header as additional data, tag, IV
// with salt and big-endian counter, IV length and key index.
TEST(FrameCrypto, TrailerLayoutDecryptsWithPlainAesGcm) {
  FrameCrypto c(kKey, 0x1ff);   // only the low byte is written
  Bytes f = frameOf(64, 0x00);  // key frame: 10 bytes in the clear
  Bytes e = enc(c, f, kFrameKindVideo);
  const size_t n = f.size();
  ASSERT_EQ(e.size(), n + 30);
  EXPECT_TRUE(std::equal(f.begin(), f.begin() + 10, e.begin()));
  EXPECT_EQ(e[n + 28], 12);
  EXPECT_EQ(e[n + 29], 0xff);

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes plain(n - 10);
  int len = 0, fin = 0;
  // The IV starts right after the 16-byte tag. Its 12 bytes are the default IV length for GCM in
  // OpenSSL, so no length has to be set.
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey.data(), e.data() + n + 16), 1);
  // A null output buffer makes this input additional data: the 10 header bytes are authenticated
  // but not decrypted. It has to come before the ciphertext.
  ASSERT_EQ(EVP_DecryptUpdate(ctx, nullptr, &len, e.data(), 10), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, plain.data(), &len, e.data() + 10, int(n - 10)), 1);
  // The expected tag must be set before the final call, which is where GCM compares it and reports
  // a mismatch.
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, e.data() + n), 1);
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx, plain.data() + len, &fin), 1);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), f.begin() + 10));
}

TEST(FrameCrypto, ConsecutiveFramesDifferOnlyInCiphertextTagAndCounter) {
  FrameCrypto c(kKey, 0);
  Bytes f = frameOf(40, 0x01);
  std::vector<Bytes> out;
  for (int i = 0; i < 3; ++i) out.push_back(enc(c, f, kFrameKindVideo));
  // A new cipher counts from 0 and uses one value per frame.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(counterOf(out[size_t(i)]), uint64_t(i));
  const size_t n = f.size();
  // Header, salt, IV length and key index are the same; ciphertext and tag are not.
  EXPECT_TRUE(std::equal(out[0].begin(), out[0].begin() + 3, out[1].begin()));
  // With n = 40 the tag fills bytes 40 to 55, the salt 56 to 59 and the counter 60 to 67, so this
  // range compares the salt alone.
  EXPECT_TRUE(std::equal(out[0].begin() + long(n + 16), out[0].begin() + long(n + 20), out[1].begin() + long(n + 16)));
  EXPECT_TRUE(std::equal(out[0].end() - 2, out[0].end(), out[1].end() - 2));
  EXPECT_FALSE(std::equal(out[0].begin() + 3, out[0].begin() + long(n), out[1].begin() + 3));
  EXPECT_FALSE(std::equal(out[0].begin() + long(n), out[0].begin() + long(n + 16), out[1].begin() + long(n)));
  // Another cipher with the same key draws another salt and still opens the frame.
  FrameCrypto other(kKey, 0);
  // Opening works across ciphers because the IV is read from the frame itself. It also leaves the
  // reader's own counter alone: after opening a frame with counter 2, the first frame it encrypts
  // still carries 0.
  EXPECT_EQ(dec(other, out[2], kFrameKindVideo), f);
  Bytes mine = enc(other, f, kFrameKindVideo);
  EXPECT_EQ(counterOf(mine), 0u);
}

// The 24-byte frame becomes 54 bytes, so 432 single-bit changes are tried. Bytes 52 and 53 are
// compared with fixed values first, and a change anywhere else is caught by the tag. Flipping bit
// 0 of byte 0 also turns the 3-byte header into a 10-byte one; the frame is long enough that
// ciphertext remains, so that case too ends at the tag.
TEST(FrameCrypto, EveryFlippedBitIsRefused) {
  FrameCrypto c(kKey, 0);
  Bytes f = frameOf(24, 0x01);
  const Bytes e = enc(c, f, kFrameKindVideo);
  const size_t m = e.size();
  for (size_t byte = 0; byte < m; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      // A fresh copy each time, so that exactly one bit differs from the valid frame.
      Bytes bad = e;
      bad[byte] ^= uint8_t(1 << bit);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " bit " << bit);
      if (byte >= m - 2) {
        EXPECT_REJECTS(dec(c, bad, kFrameKindVideo), "invalid-encrypted-frame");  // IV length or key index
      } else {
        EXPECT_RUNTIME(dec(c, bad, kFrameKindVideo), "frame-authentication-failed");
      }
    }
  }
  EXPECT_EQ(dec(c, e, kFrameKindVideo), f);  // still usable after the failures
}

TEST(FrameCrypto, EncryptedFrameChecksBeforeDecryption) {
  FrameCrypto c(kKey, 0);
  FrameCrypto otherIndex(kKey, 7);
  FrameCrypto otherKey(Bytes(16, 0x42), 0);
  Bytes f = frameOf(4, 0x01);  // 3 header bytes, 1 byte of ciphertext
  Bytes e = enc(c, f, kFrameKindVideo);
  ASSERT_EQ(e.size(), 34u);
  // The key index in the trailer is compared before decryption, so a wrong index and a wrong key
  // give different failures even though the key bytes here are the same.
  EXPECT_REJECTS(dec(otherIndex, e, kFrameKindVideo), "invalid-encrypted-frame");
  EXPECT_RUNTIME(dec(otherKey, e, kFrameKindVideo), "frame-authentication-failed");
  // Three header bytes joined to a complete trailer make 33 bytes. The trailer's last two bytes
  // are valid, so the refusal comes from the empty ciphertext.
  Bytes noCiphertext(e.begin(), e.begin() + 3);
  noCiphertext.insert(noCiphertext.end(), e.end() - 30, e.end());
  EXPECT_REJECTS(dec(c, noCiphertext, kFrameKindVideo), "invalid-encrypted-frame");
  EXPECT_REJECTS(dec(c, Bytes{}, kFrameKindVideo), "invalid-frame");
  EXPECT_REJECTS(dec(c, frameOf(kMaxFrame + 1, 1), kFrameKindVideo), "invalid-frame");
}

TEST(FrameCrypto, ClosedCipherRefusesBoth) {
  FrameCrypto c(kKey, 0);
  Bytes f = frameOf(20, 0x01);
  // Encrypted before closing, so that the refusal to decrypt below comes from the closed state and
  // not from a malformed frame.
  Bytes e = enc(c, f, kFrameKindVideo);
  c.close();
  EXPECT_RUNTIME(enc(c, f, kFrameKindVideo), "cryptor-not-ready");
  EXPECT_RUNTIME(dec(c, e, kFrameKindVideo), "cryptor-not-ready");
  c.close();  // again: nothing happens
}

TEST(FrameCrypto, KeyDerivationAndKeySize) {
  Bytes material(32);
  for (size_t i = 0; i < 32; ++i) material[i] = uint8_t(i);
  // PBKDF2-HMAC-SHA256, salt "LKFrameEncryptionKey", 100000 iterations, computed independently.
  const Bytes expect = {0x74, 0x88, 0x4f, 0x87, 0x39, 0xe6, 0x16, 0xff, 0xfc, 0x83, 0x1a, 0x21, 0x72, 0xff, 0x98, 0xb7};
  EXPECT_EQ(deriveMediaKey(material), expect);
  // The material must be exactly 32 bytes; one byte less or more is refused rather than padded or
  // cut.
  EXPECT_REJECTS(deriveMediaKey(Bytes(31)), "invalid-media-material");
  EXPECT_REJECTS(deriveMediaKey(Bytes(33)), "invalid-media-material");
  EXPECT_REJECTS(FrameCrypto(Bytes(15), 0), "invalid-media-material");
}

TEST(FrameCrypto, SharedBetweenThreadsEveryFrameGetsItsOwnCounter) {
  FrameCrypto c(kKey, 0);
  const Bytes f = frameOf(160, 0x01);
  constexpr int kThreads = 4, kFrames = 100;
  // Sized before the threads start and never resized afterwards. Each thread appends only to its
  // own inner vector, so the cipher is the only object they change together.
  std::vector<std::vector<uint64_t>> counters(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFrames; ++i) {
        Bytes e = enc(c, f, kFrameKindVideo);
        counters[size_t(t)].push_back(counterOf(e));
        // A wrong round trip is recorded as the largest 64-bit value, which makes both checks at
        // the end fail.
        if (dec(c, e, kFrameKindVideo) != f) counters[size_t(t)].push_back(~0ull);
      }
    });
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (auto& v : counters) all.insert(v.begin(), v.end());
  // 400 different values with a largest of 399 can only be 0 to 399, so no counter was repeated or
  // skipped across the threads.
  EXPECT_EQ(all.size(), size_t(kThreads * kFrames));
  EXPECT_EQ(*all.rbegin(), uint64_t(kThreads * kFrames - 1));
}

}  // namespace
}  // namespace ivra::e2ee
