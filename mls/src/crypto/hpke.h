// HPKE (RFC 9180) for DHKEM(P-256, HKDF-SHA256), HKDF-SHA256 and AES-128-GCM. MLS uses the base
// mode only; the PSK and authenticated modes are here so the whole published vector set runs.
#pragma once

#include <cstdint>

#include "mls/bytes.h"
#include "mls/src/crypto/p256.h"

namespace mls::crypto::hpke {

enum class Mode : uint8_t { Base = 0, Psk = 1, Auth = 2, AuthPsk = 3 };

// One direction of an HPKE context.
class Context {
 public:
  Context() = default;
  Context(SecretBytes key, SecretBytes baseNonce, SecretBytes exporterSecret)
      : mKey(std::move(key)), mBaseNonce(std::move(baseNonce)), mExporterSecret(std::move(exporterSecret)) {}

  Bytes seal(BytesView aad, BytesView plaintext);
  // Throws mls::ProtocolError when the ciphertext does not verify; the sequence number then stays.
  SecretBytes open(BytesView aad, BytesView ciphertext);
  SecretBytes exportSecret(BytesView exporterContext, size_t length) const;

  const SecretBytes& key() const { return mKey; }
  const SecretBytes& baseNonce() const { return mBaseNonce; }
  const SecretBytes& exporterSecret() const { return mExporterSecret; }
  uint64_t sequence() const { return mSeq; }

 private:
  Bytes nonce() const;
  void advance();

  SecretBytes mKey, mBaseNonce, mExporterSecret;
  uint64_t mSeq = 0;
};

struct SenderSetup {
  Bytes enc;
  SecretBytes sharedSecret;
  Context context;
};

// Optional inputs of the non-base modes and of deterministic tests.
struct SetupInputs {
  BytesView psk;
  BytesView pskId;
  const EcKey* senderKey = nullptr;     // Auth modes: sender's private key (sender side)
  const EcKey* senderPublic = nullptr;  // Auth modes: sender's public key (receiver side)
  const EcKey* ephemeral = nullptr;     // fixed ephemeral key instead of a fresh one (tests)
};

SenderSetup setupSender(Mode mode, const EcKey& recipient, BytesView info, const SetupInputs& in = {});
Context setupReceiver(Mode mode, BytesView enc, const EcKey& recipientPrivate, BytesView info,
                      const SetupInputs& in = {});

// DeriveKeyPair of the KEM.
EcKey deriveKeyPair(BytesView ikm);

// Single-shot base mode.
struct Sealed {
  Bytes enc;
  Bytes ciphertext;
};
Sealed sealBase(const EcKey& recipient, BytesView info, BytesView aad, BytesView plaintext);
SecretBytes openBase(BytesView enc, const EcKey& recipientPrivate, BytesView info, BytesView aad, BytesView ciphertext);

}  // namespace mls::crypto::hpke
