// AES-128-GCM with 12-byte nonces and 16-byte tags appended to the ciphertext.
#pragma once

#include "mls/bytes.h"

namespace mls::crypto {

inline constexpr size_t kAeadKeyLength = 16;
inline constexpr size_t kAeadNonceLength = 12;
inline constexpr size_t kAeadTagLength = 16;

Bytes aeadSeal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext);
// Throws mls::ProtocolError when the tag does not verify.
SecretBytes aeadOpen(BytesView key, BytesView nonce, BytesView aad, BytesView ciphertext);

}  // namespace mls::crypto
