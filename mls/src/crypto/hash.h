// SHA-256, HMAC-SHA256 and HKDF-SHA256 (RFC 5869), the hash, MAC and KDF of the one cipher suite.
#pragma once

#include <openssl/types.h>

#include "mls/bytes.h"

namespace mls::crypto {

inline constexpr size_t kHashLength = 32;

// SHA-256 as fetched once for the process (the implicit fetch behind EVP_sha256() takes a lock and
// a lookup on every use).
const EVP_MD* sha256Md();

Bytes sha256(BytesView data);
Bytes hmacSha256(BytesView key, BytesView data);
// HKDF-Extract(salt, ikm); an empty salt stands for HashLen zero bytes.
SecretBytes hkdfExtract(BytesView salt, BytesView ikm);
// HKDF-Expand(prk, info, length); length at most 255 * 32.
SecretBytes hkdfExpand(BytesView prk, BytesView info, size_t length);

}  // namespace mls::crypto
