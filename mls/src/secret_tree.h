// The secret tree of one epoch and the per-member hash ratchets that give message keys. Node
// secrets are derived on demand and deleted once their children exist; each ratchet keeps the
// keys of skipped generations inside a bounded window, and every key is deleted when it is used.
#pragma once

#include <cstdint>
#include <map>

#include "mls/bytes.h"
#include "mls/src/codec.h"

namespace mls {

struct RatchetPolicy {
  // Furthest a received generation may lie ahead of the next expected one.
  uint32_t maxForward = 1024;
  // Keys of skipped generations kept per ratchet for late messages; the oldest go first.
  uint32_t maxRetained = 256;
};

struct MessageKey {
  uint32_t generation = 0;
  SecretBytes key;
  SecretBytes nonce;
};

enum class RatchetKind : uint8_t { Handshake = 0, Application = 1 };

class SecretTree {
 public:
  SecretTree() = default;
  SecretTree(BytesView encryptionSecret, uint32_t leafCount, RatchetPolicy policy = {});

  uint32_t leafCount() const { return mLeafCount; }

  // Key for the next message this member sends; the ratchet moves past it.
  MessageKey nextForSending(uint32_t leaf, RatchetKind kind);
  // Key for a received message, without using it up: fails (mls::ProtocolError) for a generation
  // already used, one outside the window, or a leaf outside the tree.
  MessageKey keyFor(uint32_t leaf, RatchetKind kind, uint32_t generation);
  // Uses the key up once the message it opened has passed every check: the ratchet moves past
  // it and the keys of skipped generations are kept in the window.
  void consume(uint32_t leaf, RatchetKind kind, uint32_t generation);

  void encode(Writer& w) const;
  static SecretTree decode(Reader& r);

 private:
  struct Ratchet {
    SecretBytes secret;  // at generation `next`
    uint32_t next = 0;
    bool exhausted = false;
    std::map<uint32_t, MessageKey> retained;
  };
  Ratchet& ratchet(uint32_t leaf, RatchetKind kind);
  SecretBytes leafSecret(uint32_t leaf);
  static MessageKey keyAt(const Ratchet& r);
  static void step(Ratchet& r);

  uint32_t mLeafCount = 0;
  RatchetPolicy mPolicy;
  std::map<uint32_t, SecretBytes> mNodes;  // node index -> secret not yet split
  std::map<uint64_t, Ratchet> mRatchets;   // leaf * 2 + kind
};

}  // namespace mls
