// The labelled primitives of the cipher suite: ExpandWithLabel and its relatives, reference
// hashes, SignWithLabel/VerifyWithLabel and EncryptWithLabel/DecryptWithLabel.
#pragma once

#include <string_view>

#include "mls/bytes.h"
#include "mls/src/crypto/ecdsa_check.h"
#include "mls/src/crypto/p256.h"
#include "mls/src/tree_structs.h"

namespace mls {

inline constexpr size_t kNh = 32;  // hash and KDF output
inline constexpr size_t kNk = 16;  // AEAD key
inline constexpr size_t kNn = 12;  // AEAD nonce

using crypto::EcKey;

Bytes hashOf(BytesView data);
Bytes macOf(BytesView key, BytesView data);

SecretBytes kdfExtract(BytesView salt, BytesView ikm);
SecretBytes expandWithLabel(BytesView secret, std::string_view label, BytesView context, size_t length);
SecretBytes deriveSecret(BytesView secret, std::string_view label);
SecretBytes deriveTreeSecret(BytesView secret, std::string_view label, uint32_t generation, size_t length);

Bytes refHash(std::string_view label, BytesView value);
Bytes makeKeyPackageRef(BytesView encodedKeyPackage);
Bytes makeProposalRef(BytesView encodedAuthenticatedContent);

Bytes signWithLabel(const EcKey& key, std::string_view label, BytesView content);
bool verifyWithLabel(BytesView publicKey, std::string_view label, BytesView content, BytesView signature);
// The same check, put into a batch that is verified later.
void addWithLabel(crypto::SignatureBatch& batch, BytesView publicKey, std::string_view label, BytesView content,
                  BytesView signature);

HpkeCiphertext encryptWithLabel(BytesView publicKey, std::string_view label, BytesView context, BytesView plaintext);
// Throws mls::ProtocolError when the ciphertext does not open.
SecretBytes decryptWithLabel(const EcKey& privateKey, std::string_view label, BytesView context, BytesView kemOutput,
                             BytesView ciphertext);

// The HPKE key pair DeriveKeyPair gives for a secret.
EcKey deriveHpkeKeyPair(BytesView secret);

}  // namespace mls
