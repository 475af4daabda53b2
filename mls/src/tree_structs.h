// Wire structures of members and trees: credentials, capabilities, extensions, leaf and parent
// nodes, key packages, HPKE ciphertexts and update paths, with their encoders and decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/bytes.h"
#include "mls/src/codec.h"

namespace mls {

inline constexpr uint16_t kProtocolMls10 = 1;
inline constexpr uint16_t kSuiteP256 = 2;  // MLS_128_DHKEMP256_AES128GCM_SHA256_P256

namespace credential_type {
inline constexpr uint16_t kBasic = 1;
inline constexpr uint16_t kX509 = 2;
}  // namespace credential_type

namespace extension_type {
inline constexpr uint16_t kApplicationId = 1;
inline constexpr uint16_t kRatchetTree = 2;
inline constexpr uint16_t kRequiredCapabilities = 3;
inline constexpr uint16_t kExternalPub = 4;
inline constexpr uint16_t kExternalSenders = 5;
}  // namespace extension_type

// `type` tells which of the two fields below is meant, yet equality compares both. A value left
// behind in the field that `type` does not select makes two credentials unequal.
struct Credential {
  uint16_t type = credential_type::kBasic;
  Bytes identity;                   // basic
  std::vector<Bytes> certificates;  // x509
  bool operator==(const Credential&) const = default;
};

struct Capabilities {
  std::vector<uint16_t> versions, cipherSuites, extensions, proposals, credentials;
  bool operator==(const Capabilities&) const = default;
};

struct Lifetime {
  uint64_t notBefore = 0, notAfter = 0;
  bool operator==(const Lifetime&) const = default;
};

// `data` stays opaque bytes here. A structured extension is encoded first and then stored, as the
// commit tests do with RequiredCapabilities, so its contents are parsed separately from the list.
struct Extension {
  uint16_t type = 0;
  Bytes data;
  bool operator==(const Extension&) const = default;
};
using ExtensionList = std::vector<Extension>;

const Extension* findExtension(const ExtensionList& list, uint16_t type);
// True when no extension type appears twice.
bool extensionTypesUnique(const ExtensionList& list);

// No enumerator is 0, so a zeroed byte names no source. The fixed underlying type lets the enum
// hold any uint8_t, so a cast from a wire byte checks nothing by itself.
enum class LeafNodeSource : uint8_t { KeyPackage = 1, Update = 2, Commit = 3 };

// `source` decides whether `lifetime` or `parentHash` has meaning, and an Update leaf uses
// neither. Equality covers every field, the signature included, so the same leaf signed twice can
// compare unequal under randomised ECDSA.
struct LeafNode {
  Bytes encryptionKey;
  Bytes signatureKey;
  Credential credential;
  Capabilities capabilities;
  LeafNodeSource source = LeafNodeSource::KeyPackage;
  Lifetime lifetime;  // KeyPackage source
  Bytes parentHash;   // Commit source
  ExtensionList extensions;
  Bytes signature;
  bool operator==(const LeafNode&) const = default;
};

struct ParentNode {
  Bytes encryptionKey;
  Bytes parentHash;
  // Leaf indices, not node indices. Vector equality depends on order, so {1, 3} and {3, 1} make
  // two parents unequal.
  std::vector<uint32_t> unmergedLeaves;
  bool operator==(const ParentNode&) const = default;
};

// These numbers are not the variant indices in Node: a leaf is 1 here but index 0 there, so one
// cannot be cast to the other.
enum class NodeType : uint8_t { Leaf = 1, Parent = 2 };

struct Node {
  // The order of the alternatives matters: isLeaf() tests for index 0, and a default-constructed
  // Node holds an empty LeafNode. The accessors use std::get, which throws std::bad_variant_access
  // when the node is of the other kind.
  std::variant<LeafNode, ParentNode> value;
  bool isLeaf() const { return value.index() == 0; }
  const LeafNode& leaf() const { return std::get<LeafNode>(value); }
  LeafNode& leaf() { return std::get<LeafNode>(value); }
  const ParentNode& parent() const { return std::get<ParentNode>(value); }
  ParentNode& parent() { return std::get<ParentNode>(value); }
  const Bytes& encryptionKey() const { return isLeaf() ? leaf().encryptionKey : parent().encryptionKey; }
  bool operator==(const Node&) const = default;
};

// Two signatures are nested here: `leafNode` carries its own, and the outer one covers the bytes
// of keyPackageTbs. A change to the leaf therefore calls for both to be made again, the inner one
// first.
struct KeyPackage {
  uint16_t version = kProtocolMls10;
  uint16_t cipherSuite = kSuiteP256;
  Bytes initKey;
  LeafNode leafNode;
  ExtensionList extensions;
  Bytes signature;
  bool operator==(const KeyPackage&) const = default;
};

struct HpkeCiphertext {
  Bytes kemOutput;
  Bytes ciphertext;
  bool operator==(const HpkeCiphertext&) const = default;
};

struct UpdatePathNode {
  Bytes encryptionKey;
  std::vector<HpkeCiphertext> encryptedPathSecret;
  bool operator==(const UpdatePathNode&) const = default;
};

// `nodes` has to match the committer's filtered direct path entry for entry; the commit tests drop
// the last entry and expect a refusal.
struct UpdatePath {
  LeafNode leafNode;
  std::vector<UpdatePathNode> nodes;
  bool operator==(const UpdatePath&) const = default;
};

// Travels inside the `data` of a kRequiredCapabilities extension and has no list for versions or
// cipher suites, unlike Capabilities.
struct RequiredCapabilities {
  std::vector<uint16_t> extensions, proposals, credentials;
};

struct ExternalSender {
  Bytes signatureKey;
  Credential credential;
};

void encode(Writer& w, const Credential& v);
void decode(Reader& r, Credential& v);
void encode(Writer& w, const Capabilities& v);
void decode(Reader& r, Capabilities& v);
void encode(Writer& w, const Extension& v);
void decode(Reader& r, Extension& v);
void encode(Writer& w, const ExtensionList& v);
void decode(Reader& r, ExtensionList& v);
void encode(Writer& w, const LeafNode& v);
void decode(Reader& r, LeafNode& v);
void encode(Writer& w, const ParentNode& v);
void decode(Reader& r, ParentNode& v);
void encode(Writer& w, const Node& v);
void decode(Reader& r, Node& v);
void encode(Writer& w, const KeyPackage& v);
void decode(Reader& r, KeyPackage& v);
void encode(Writer& w, const HpkeCiphertext& v);
void decode(Reader& r, HpkeCiphertext& v);
void encode(Writer& w, const UpdatePathNode& v);
void decode(Reader& r, UpdatePathNode& v);
void encode(Writer& w, const UpdatePath& v);
void decode(Reader& r, UpdatePath& v);
void encode(Writer& w, const RequiredCapabilities& v);
void decode(Reader& r, RequiredCapabilities& v);
void encode(Writer& w, const ExternalSender& v);
void decode(Reader& r, ExternalSender& v);

// The signed part of a leaf node; group id and leaf index are used for the Update and Commit
// sources only.
Bytes leafNodeTbs(const LeafNode& leaf, BytesView groupId, uint32_t leafIndex);
Bytes keyPackageTbs(const KeyPackage& kp);

// Decodes a whole object, refusing trailing bytes.
template <class T>
T decodeObject(BytesView data) {
  Reader r(data);
  // Value-initialised, so fields that a decoder skips for the chosen variant keep their defaults
  // instead of indeterminate values.
  T value{};
  decode(r, value);
  // Without this a valid object followed by one extra zero byte would decode, and two different
  // byte strings would give the same value.
  r.finish();
  return value;
}

}  // namespace mls
