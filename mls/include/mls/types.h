// Plain values the MLS library hands to its callers.
#pragma once

#include <cstdint>
#include <functional>

#include "mls/bytes.h"

namespace mls {

// The one cipher suite: MLS_128_DHKEMP256_AES128GCM_SHA256_P256.
inline constexpr uint16_t kCipherSuite = 2;
inline constexpr uint16_t kCredentialBasic = 1;
inline constexpr uint16_t kCredentialX509 = 2;

// One member of a group as its leaf node shows it.
struct Member {
  uint32_t leafIndex = 0;
  uint16_t credentialType = kCredentialBasic;
  Bytes identity;       // the basic credential's identity; empty for other credential types
  Bytes signatureKey;   // 65-byte uncompressed P-256 point
  Bytes encryptionKey;  // 65-byte uncompressed P-256 point
};

// A key package whose signatures and rules were checked.
struct KeyPackageInfo {
  uint16_t credentialType = kCredentialBasic;
  Bytes identity;
  Bytes signatureKey;
  Bytes initKey;
  Bytes encryptionKey;
  uint64_t notBefore = 0, notAfter = 0;  // seconds since 1970
  Bytes reference;                       // KeyPackageRef
};

// Settings of a client and the sessions it makes.
struct ClientOptions {
  // Seconds since 1970; the system clock when empty. Used for key-package lifetimes.
  std::function<uint64_t()> clock;
  // Lifetime of the key packages this client makes.
  uint64_t keyPackageLifetime = 90ull * 24 * 3600;
  // Out-of-order window of each sender's message keys.
  uint32_t maxForwardGenerations = 1024;
  uint32_t maxRetainedKeys = 256;
  // Earlier epochs kept so late application messages still open.
  uint32_t pastEpochs = 2;
  // The encrypted content of private messages is padded to a multiple of this many bytes
  // (0: no padding).
  uint32_t paddingBlock = 32;
};

}  // namespace mls
