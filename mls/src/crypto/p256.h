// P-256 keys for both uses in the cipher suite: ECDH inside HPKE and ECDSA signatures. Public
// keys travel as the 65-byte uncompressed point, private keys as the 32-byte big-endian scalar.
#pragma once

#include <initializer_list>

#include "base/openssl_handles.h"
#include "mls/bytes.h"

namespace mls::crypto {

inline constexpr size_t kP256PublicLength = 65;
inline constexpr size_t kP256ScalarLength = 32;

class EcKey {
 public:
  EcKey() = default;
  static EcKey generate();
  // Scalar in [1, n-1]; anything else is refused.
  static EcKey fromPrivate(BytesView scalar);
  // Uncompressed point on the curve; anything else is refused with mls::ProtocolError.
  static EcKey fromPublic(BytesView point);

  EcKey(const EcKey& other);
  EcKey& operator=(const EcKey& other);
  EcKey(EcKey&& other) noexcept;
  EcKey& operator=(EcKey&& other) noexcept;

  bool valid() const { return mKey != nullptr; }
  bool hasPrivate() const { return mHasPrivate; }
  const Bytes& publicKey() const { return mPublic; }
  SecretBytes privateScalar() const;
  EVP_PKEY* get() const { return mKey.get(); }

 private:
  ivra::PkeyPtr mKey;  // one reference; copies take another
  bool mHasPrivate = false;
  Bytes mPublic;
};

// x coordinate of priv * peer.
SecretBytes ecdh(const EcKey& priv, const EcKey& peer);
// ECDSA with SHA-256, DER-encoded signature.
Bytes ecdsaSign(const EcKey& priv, BytesView message);
bool ecdsaVerify(const EcKey& pub, BytesView message, BytesView signature);
// The same over a message given in parts, hashed in turn (no joined copy).
bool ecdsaVerify(const EcKey& pub, std::initializer_list<BytesView> message, BytesView signature);
// Checks from a key's bytes: ecdsa_check.h.

// The curve's group, made once for the process and only read afterwards.
const EC_GROUP* p256Group();

// True when the bytes are a scalar in [1, n-1], big-endian, 32 bytes.
bool isValidScalar(BytesView scalar);

}  // namespace mls::crypto
