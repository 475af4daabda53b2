// Wire structures of groups and messages: group context, pre-shared key ids, proposals, commits,
// framed content, public and private messages, group info, welcome and the MLSMessage envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/bytes.h"
#include "mls/src/codec.h"
#include "mls/src/tree_structs.h"

namespace mls {

// In MLS, what all members must agree on in an epoch. The tree hash and the confirmed transcript
// hash tie it to the ratchet tree and to the commits so far, so it changes with each epoch.
struct GroupContext {
  uint16_t version = kProtocolMls10;
  uint16_t cipherSuite = kSuiteP256;
  Bytes groupId;
  uint64_t epoch = 0;
  Bytes treeHash;
  Bytes confirmedTranscriptHash;
  ExtensionList extensions;
  bool operator==(const GroupContext&) const = default;
};

// The values of both enums are written to the wire as one byte and must not be renumbered.
enum class PskType : uint8_t { External = 1, Resumption = 2 };
enum class ResumptionUsage : uint8_t { Application = 1, Reinit = 2, Branch = 3 };

// One struct for both kinds; type tells which fields count. The codec skips the fields of the
// other kind, but operator== compares them, so leave them at their defaults.
struct PreSharedKeyId {
  PskType type = PskType::External;
  Bytes pskId;                                           // external
  ResumptionUsage usage = ResumptionUsage::Application;  // resumption
  Bytes pskGroupId;
  uint64_t pskEpoch = 0;
  // Used by both kinds. In MLS it is fresh for each use of a key, so the same key in two commits
  // has two different ids.
  Bytes pskNonce;
  bool operator==(const PreSharedKeyId&) const = default;
};

namespace proposal_type {
// Each number must be one more than the index of its body in Proposal's variant, since type() is
// computed from the index and the decoder switches on these constants.
inline constexpr uint16_t kAdd = 1;
inline constexpr uint16_t kUpdate = 2;
inline constexpr uint16_t kRemove = 3;
inline constexpr uint16_t kPsk = 4;
inline constexpr uint16_t kReinit = 5;
inline constexpr uint16_t kExternalInit = 6;
inline constexpr uint16_t kGroupContextExtensions = 7;
}  // namespace proposal_type

struct AddProposal {
  KeyPackage keyPackage;
  bool operator==(const AddProposal&) const = default;
};
struct UpdateProposal {
  LeafNode leafNode;
  bool operator==(const UpdateProposal&) const = default;
};
// In MLS the number is a leaf index, not a node index of the tree array.
struct RemoveProposal {
  uint32_t removed = 0;
  bool operator==(const RemoveProposal&) const = default;
};
struct PskProposal {
  PreSharedKeyId psk;
  bool operator==(const PskProposal&) const = default;
};
// In MLS, the parameters of the group that is to replace this one; groupId is the new group's id.
struct ReInitProposal {
  Bytes groupId;
  uint16_t version = kProtocolMls10;
  uint16_t cipherSuite = kSuiteP256;
  ExtensionList extensions;
  bool operator==(const ReInitProposal&) const = default;
};
struct ExternalInitProposal {
  Bytes kemOutput;
  bool operator==(const ExternalInitProposal&) const = default;
};
struct GroupContextExtensionsProposal {
  ExtensionList extensions;
  bool operator==(const GroupContextExtensionsProposal&) const = default;
};

// A default-constructed proposal is an Add, the first alternative, with a default key package.
struct Proposal {
  std::variant<AddProposal, UpdateProposal, RemoveProposal, PskProposal, ReInitProposal, ExternalInitProposal,
               GroupContextExtensionsProposal>
      body;
  // The order of the alternatives is part of the wire format: UpdateProposal at index 1 gives 2,
  // which is kUpdate. Append new kinds at the end, or every later number shifts.
  uint16_t type() const { return uint16_t(body.index() + 1); }
  bool operator==(const Proposal&) const = default;
};

// A reference is the hash of a proposal sent earlier, so whoever handles the commit must still
// hold that proposal to resolve it.
struct ProposalOrRef {
  std::variant<Proposal, Bytes> value;  // by value, or a ProposalRef
  bool isReference() const { return value.index() == 1; }
  bool operator==(const ProposalOrRef&) const = default;
};

// The proposals keep their order on the wire. The path is separate from them and may be absent.
struct Commit {
  std::vector<ProposalOrRef> proposals;
  std::optional<UpdatePath> path;
  bool operator==(const Commit&) const = default;
};

// Numbered from 1, so a zero byte is rejected by the decoder's range check.
enum class SenderType : uint8_t { Member = 1, External = 2, NewMemberProposal = 3, NewMemberCommit = 4 };

// The index has a meaning, and a place on the wire, only for Member and External; for the other
// two types it stays 0.
struct Sender {
  SenderType type = SenderType::Member;
  uint32_t index = 0;  // leaf index of a member, sender index of an external sender
  bool operator==(const Sender&) const = default;
};

// These values must match the variant order in MlsMessage, as those of ContentType must match the
// order in FramedContent; both are computed from the index.
enum class WireFormat : uint16_t { PublicMessage = 1, PrivateMessage = 2, Welcome = 3, GroupInfo = 4, KeyPackage = 5 };
enum class ContentType : uint8_t { Application = 1, Proposal = 2, Commit = 3 };

struct FramedContent {
  Bytes groupId;
  uint64_t epoch = 0;
  Sender sender;
  Bytes authenticatedData;
  // Application data (held as secret bytes, so that every copy is wiped when released), proposal
  // or commit.
  std::variant<SecretBytes, Proposal, Commit> body;
  // Derived from the body, so type and content cannot disagree: a Proposal at index 1 gives 2. An
  // untouched object holds empty secret bytes and counts as application data.
  ContentType contentType() const { return ContentType(body.index() + 1); }
  bool operator==(const FramedContent&) const = default;
};

// It does not record which content it belongs to, so encodeAuth and decodeAuth take the content
// type as an argument.
struct FramedContentAuthData {
  Bytes signature;
  Bytes confirmationTag;  // commits only
  bool operator==(const FramedContentAuthData&) const = default;
};

// The form content has between framing and protection. It carries the wire format because MLS
// signs over it, so a signature made for one format does not fit the other.
struct AuthenticatedContent {
  WireFormat wireFormat = WireFormat::PrivateMessage;
  FramedContent content;
  FramedContentAuthData auth;
  bool operator==(const AuthenticatedContent&) const = default;
};

struct PublicMessage {
  FramedContent content;
  FramedContentAuthData auth;
  Bytes membershipTag;  // member senders only
  bool operator==(const PublicMessage&) const = default;
};

// contentType is a stored field here, unlike in FramedContent, because the body is still encrypted
// and the type cannot be derived from it.
struct PrivateMessage {
  Bytes groupId;
  uint64_t epoch = 0;
  ContentType contentType = ContentType::Application;
  Bytes authenticatedData;
  Bytes encryptedSenderData;
  Bytes ciphertext;
  bool operator==(const PrivateMessage&) const = default;
};

// In MLS, signer is the leaf index of the member whose key made the signature. The signature
// covers the fields before it, as groupInfoTbs encodes them.
struct GroupInfo {
  GroupContext groupContext;
  ExtensionList extensions;
  Bytes confirmationTag;
  uint32_t signer = 0;
  Bytes signature;
  bool operator==(const GroupInfo&) const = default;
};

// The plaintext sealed for one new member. Joiner and path secret use SecretBytes and are read
// with secret() on decoding.
struct GroupSecrets {
  SecretBytes joinerSecret;
  std::optional<SecretBytes> pathSecret;
  std::vector<PreSharedKeyId> psks;
};

struct EncryptedGroupSecrets {
  Bytes newMember;  // KeyPackageRef
  HpkeCiphertext encryptedGroupSecrets;
  bool operator==(const EncryptedGroupSecrets&) const = default;
};

// One message for all members added by a commit: each finds its own entry in secrets by key
// package reference, while the encrypted group info is shared.
struct Welcome {
  uint16_t cipherSuite = kSuiteP256;
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encryptedGroupInfo;
  bool operator==(const Welcome&) const = default;
};

struct MlsMessage {
  uint16_t version = kProtocolMls10;
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> body;
  // Computed from the index, so a PrivateMessage at index 1 gives 2. Reordering the alternatives
  // would change the wire format.
  WireFormat wireFormat() const { return WireFormat(body.index() + 1); }
  bool operator==(const MlsMessage&) const = default;
};

// All overloads share one name, so that the visitors and decodeBody pick the right one by type. A
// type used there without its pair does not compile.
void encode(Writer& w, const GroupContext& v);
void decode(Reader& r, GroupContext& v);
void encode(Writer& w, const PreSharedKeyId& v);
void decode(Reader& r, PreSharedKeyId& v);
void encode(Writer& w, const Proposal& v);
void decode(Reader& r, Proposal& v);
void encode(Writer& w, const ProposalOrRef& v);
void decode(Reader& r, ProposalOrRef& v);
void encode(Writer& w, const Commit& v);
void decode(Reader& r, Commit& v);
void encode(Writer& w, const Sender& v);
void decode(Reader& r, Sender& v);
void encode(Writer& w, const FramedContent& v);
void decode(Reader& r, FramedContent& v);
// Named apart from the overloads because the type has to come from the content next to it; decode
// that content first.
void encodeAuth(Writer& w, ContentType type, const FramedContentAuthData& v);
void decodeAuth(Reader& r, ContentType type, FramedContentAuthData& v);
void encode(Writer& w, const AuthenticatedContent& v);
void decode(Reader& r, AuthenticatedContent& v);
void encode(Writer& w, const PublicMessage& v);
void decode(Reader& r, PublicMessage& v);
void encode(Writer& w, const PrivateMessage& v);
void decode(Reader& r, PrivateMessage& v);
void encode(Writer& w, const GroupInfo& v);
void decode(Reader& r, GroupInfo& v);
void encode(Writer& w, const GroupSecrets& v);
void decode(Reader& r, GroupSecrets& v);
void encode(Writer& w, const EncryptedGroupSecrets& v);
void decode(Reader& r, EncryptedGroupSecrets& v);
void encode(Writer& w, const Welcome& v);
void decode(Reader& r, Welcome& v);
void encode(Writer& w, const MlsMessage& v);
void decode(Reader& r, MlsMessage& v);

// The individual proposal bodies, as the test vectors carry them.
void encode(Writer& w, const AddProposal& v);
void decode(Reader& r, AddProposal& v);
void encode(Writer& w, const UpdateProposal& v);
void decode(Reader& r, UpdateProposal& v);
void encode(Writer& w, const RemoveProposal& v);
void decode(Reader& r, RemoveProposal& v);
void encode(Writer& w, const PskProposal& v);
void decode(Reader& r, PskProposal& v);
void encode(Writer& w, const ReInitProposal& v);
void decode(Reader& r, ReInitProposal& v);
void encode(Writer& w, const ExternalInitProposal& v);
void decode(Reader& r, ExternalInitProposal& v);
void encode(Writer& w, const GroupContextExtensionsProposal& v);
void decode(Reader& r, GroupContextExtensionsProposal& v);

// optional<Node> ratchet_tree<V>
using NodeList = std::vector<std::optional<Node>>;
// The list is the tree in array form, where an empty optional is a blank node.
void encode(Writer& w, const NodeList& v);
void decode(Reader& r, NodeList& v);

// The bytes to sign or verify for a group info; gi.signature is not read, so it may still be
// empty.
Bytes groupInfoTbs(const GroupInfo& gi);

}  // namespace mls
