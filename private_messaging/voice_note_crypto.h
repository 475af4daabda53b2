// Voice notes other clients record for the own user: the P-256 key agreement toward one partner,
// the receive key derived from it (HMAC-SHA256 over a context of the conversation and both ids)
// and the opening of a sealed note (AES-256-GCM, its metadata authenticated). The client only
// receives notes; it never seals one. Bad input never throws: failures are false or empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/openssl_handles.h"

class JsonValue;

namespace app {

inline constexpr size_t kNoteBase64MaxChars = 6291456;
inline constexpr int64_t kMaxNoteDurationMs = 180000;
inline constexpr size_t kMaxNoteCiphertext = 4194304;

// The agreement state toward one partner in one conversation; held through a shared pointer.
class Agreement {
 public:
  // A fresh P-256 key pair; without one (generation failed) every derivation fails.
  Agreement();
  // Shares another agreement's key pair (a group's own key toward each member).
  struct ShareKeyPair {};
  Agreement(ShareKeyPair, const Agreement& other);
  ~Agreement();
  Agreement(const Agreement&) = delete;
  Agreement& operator=(const Agreement&) = delete;

  bool hasKeyPair() const { return mKeyPair != nullptr; }
  // DER SubjectPublicKeyInfo of the own public key; empty without a key pair.
  std::vector<uint8_t> publicKeyDer() const;
  // Replaces the key pair with a PKCS #8 EC private key; false (nothing changed) when it is not one.
  bool loadPrivateKeyPkcs8(const std::vector<uint8_t>& der);
  bool sharesKeyPairWith(const Agreement& other) const { return mKeyPair && mKeyPair == other.mKeyPair; }

  const std::string& conversationId() const { return mConversationId; }
  const std::string& peerPublicKey() const { return mPeerPublicKey; }
  // Empty or exactly 32 bytes.
  const std::vector<uint8_t>& key() const { return mKey; }
  bool hasKey() const { return mKey.size() == 32; }

  bool requested = false;  // a key request is in flight
  uint64_t retryTime = 0;  // earliest next key request, milliseconds

 private:
  friend bool deriveNoteKey(Agreement&, std::string_view, std::string_view, std::string_view, std::string_view);
  // EVP_PKEY is reference counted: a shared key pair holds one reference per agreement.
  EVP_PKEY* mKeyPair = nullptr;
  std::string mConversationId;
  std::string mPeerPublicKey;
  std::vector<uint8_t> mKey;
};

// Standard Base64 by blocks: empty for an empty text, a length not a multiple of 4, more than
// 6291456 characters or one that does not decode; each trailing "=" (at most two) drops a byte.
std::vector<uint8_t> noteBase64Decode(std::string_view text);
// "Ivra.private.v1", then for each part a 0x00 byte and its bytes.
std::vector<uint8_t> noteContext(const std::vector<std::string_view>& parts);
std::vector<uint8_t> hmacSha256(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data);

// Derives and stores the key of notes sent by peerId to selfId; true when the agreement holds a
// 32-byte key. A failure leaves the agreement as it was.
bool deriveNoteKey(Agreement& agreement, std::string_view peerPublicKeyBase64, std::string_view conversationId,
                   std::string_view selfId, std::string_view peerId);
// The audio of a note record, or empty on any failure (malformed fields, other metadata, tag).
std::vector<uint8_t> openVoiceNote(const Agreement& agreement, const JsonValue& note, std::string_view senderId,
                                   std::string_view recipientId, int64_t durationMs);

}  // namespace app
