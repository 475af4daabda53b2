// ECDSA P-256 / SHA-256 signature checks from a public key's bytes (SEC 1, 4.1.4), computed on the
// curve's points: no EVP key and no algorithm fetch per check, which is most of the cost besides
// the arithmetic when a join checks every member's leaf. Only public values are handled, so nothing
// here needs to run in constant time. Signatures must be strict DER with r and s in [1, n-1];
// public keys uncompressed points on the curve.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "base/openssl_handles.h"
#include "mls/bytes.h"

namespace mls::crypto {

bool ecdsaVerify(BytesView publicKey, BytesView message, BytesView signature);
// The message given in parts, hashed in turn (no joined copy).
bool ecdsaVerify(BytesView publicKey, std::initializer_list<BytesView> message, BytesView signature);

// Several checks made together: the modular inverse that each check needs, the dearest step after
// the point multiplication, is computed once for all of them (Montgomery's trick).
class SignatureBatch {
 public:
  void add(BytesView publicKey, std::initializer_list<BytesView> message, BytesView signature);
  size_t size() const { return mItems.size(); }
  // For each added signature in order, whether it verifies.
  std::vector<bool> verify() const;

 private:
  struct Item {
    ivra::EcPointPtr key;  // null when the key or the signature is malformed
    ivra::BnPtr r, s, e;   // e: the digest as a number
  };
  std::vector<Item> mItems;
};

}  // namespace mls::crypto
