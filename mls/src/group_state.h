// One epoch of one member's view of a group: group context, ratchet tree with this member's
// private keys, epoch secrets, secret tree, transcript hashes and cached proposals. Commits
// produce the next epoch as a new GroupState and leave this one as it was (apart from the message
// keys the commit message itself uses up).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "mls/src/group_structs.h"
#include "mls/src/key_schedule.h"
#include "mls/src/ratchet_tree.h"
#include "mls/src/secret_tree.h"
#include "mls/src/suite.h"
#include "mls/src/tree_kem.h"

namespace mls {

// External pre-shared keys by psk_id.
using ExternalPsks = std::map<Bytes, SecretBytes>;

struct CachedProposal {
  Bytes ref;  // ProposalRef
  Proposal proposal;
  uint32_t sender = 0;  // leaf index of the member that proposed it
};

enum class PathPolicy : uint8_t {
  Always,        // every commit carries an update path
  WhenRequired,  // only when the proposals demand one (or the commit is empty)
};

struct CommitRequest {
  std::vector<Proposal> byValue;  // this member's own proposals, put in the commit itself
  bool includeCached = true;      // commit the cached proposals by reference
  std::vector<Bytes> leaveOut;    // refs of cached proposals to keep out of this commit
  PathPolicy path = PathPolicy::Always;
  WireFormat wireFormat = WireFormat::PrivateMessage;
  Bytes authenticatedData;
  size_t paddingBlock = 0;
  bool ratchetTreeInWelcome = true;
};

class GroupState;

struct CommitResult {
  MlsMessage message;
  AuthenticatedContent content;
  std::optional<Welcome> welcome;
  GroupInfo groupInfo;
  std::vector<uint32_t> addedLeaves;
  std::unique_ptr<GroupState> next;
};

struct OpenedWelcome {
  GroupSecrets secrets;
  GroupInfo groupInfo;
  SecretBytes pskSecret;
};

using PskLookup = std::function<std::optional<SecretBytes>(const PreSharedKeyId&)>;

// Decrypts the group secrets meant for the key package and the group info; no group checks.
OpenedWelcome openWelcome(const Welcome& welcome, const KeyPackage& keyPackage, const EcKey& initKey,
                          const PskLookup& psks);
bool groupInfoSignatureValid(const GroupInfo& gi, BytesView signerKey);

class GroupState {
 public:
  GroupState() = default;

  // A new one-member group at epoch 0. The leaf must carry the keys given.
  static GroupState create(BytesView groupId, const LeafNode& leaf, EcKey encryptionKey, EcKey signatureKey,
                           ExtensionList extensions = {}, RatchetPolicy ratchet = {});
  // Joins from a Welcome. tree is used when the group info carries no ratchet_tree extension.
  static GroupState join(const Welcome& welcome, const KeyPackage& keyPackage, const EcKey& initKey, EcKey leafKey,
                         EcKey signatureKey, const NodeList* tree, const ExternalPsks& psks,
                         RatchetPolicy ratchet = {});

  const GroupContext& context() const { return mContext; }
  uint64_t epoch() const { return mContext.epoch; }
  const Bytes& groupId() const { return mContext.groupId; }
  const RatchetTree& tree() const { return mTree; }
  uint32_t ownLeaf() const { return mPrivate.ownLeaf(); }
  const EcKey& signatureKey() const { return mSignatureKey; }
  const Bytes& interimTranscriptHash() const { return mInterim; }
  const Bytes& confirmationTag() const { return mConfirmationTag; }
  const EpochSecrets& secrets() const { return mSecrets; }
  const SecretBytes& epochAuthenticator() const { return mSecrets.epochAuthenticator; }
  SecretBytes exportSecret(std::string_view label, BytesView context, size_t length) const;
  // False once a commit removed this member; only old application messages open then.
  bool active() const { return mActive; }

  // Signs content of this member for the current epoch.
  AuthenticatedContent frame(decltype(FramedContent::body) body, WireFormat wireFormat,
                             BytesView authenticatedData = {}) const;
  // Public message (handshake only) or private message; the latter uses up a message key.
  // paddingBlock: private messages are padded to a multiple of it (0: none).
  MlsMessage protect(const AuthenticatedContent& content, size_t paddingBlock = 0);
  MlsMessage protectApplication(BytesView data, BytesView authenticatedData = {}, size_t paddingBlock = 0);

  // Checks a caller makes on opened content before its message key is used up; it refuses by
  // throwing and may take what it needs out of the content.
  using ContentCheck = std::function<void(AuthenticatedContent&)>;
  // Opens a message of the current epoch: group, epoch, membership tag or decryption, sender and
  // signature, then the caller's check. The message key is used up only when all of them passed,
  // so a refused message leaves the state as it was.
  AuthenticatedContent unprotect(const MlsMessage& message, const ContentCheck& accept = {});
  // A proposal or commit of another member: a proposal is checked and kept (nullopt), a commit
  // gives the state of the epoch it starts. Its message key is used up only when the proposal was
  // kept or the commit applied.
  std::optional<GroupState> receiveHandshake(const MlsMessage& message, const ExternalPsks& psks);

  // Checks a proposal this member is about to send.
  void checkOwnProposal(const Proposal& p) const { validateProposal(p, ownLeaf()); }
  // Checks a received proposal and keeps it for the next commit.
  void cacheProposal(const AuthenticatedContent& content);
  const std::vector<CachedProposal>& proposals() const { return mProposals; }

  CommitResult commit(const CommitRequest& request, const ExternalPsks& psks);
  // The state after another member's commit (as unprotect returned it).
  GroupState applyCommit(const AuthenticatedContent& commit, const ExternalPsks& psks) const;

  // A copy that can only open application messages of this epoch: the private tree keys, the
  // epoch secrets other than the sender data secret, and the proposals are dropped.
  GroupState receiveOnlyCopy() const;

  GroupInfo makeGroupInfo(bool withRatchetTree) const;

  void encode(Writer& w) const;
  static GroupState decode(Reader& r);

 private:
  struct Resolved;
  Resolved resolveProposals(const Commit& commit, uint32_t committer) const;
  struct NextEpoch;
  // The state a commit leads to, from the group context, tree and private keys after it.
  NextEpoch advanceEpoch(GroupContext next, RatchetTree tree, TreeKemPrivate priv, const AuthenticatedContent& commit,
                         BytesView commitSecret, const std::vector<PreSharedKeyId>& psks,
                         const ExternalPsks& externalPsks) const;
  PskLookup pskLookup(const ExternalPsks& psks) const;
  void validateProposal(const Proposal& p, uint32_t sender) const;
  void startEpoch(BytesView epochSecret, uint32_t leafCount, RatchetPolicy ratchet);

  GroupContext mContext;
  RatchetTree mTree;
  TreeKemPrivate mPrivate;
  EcKey mSignatureKey;
  EpochSecrets mSecrets;
  SecretTree mSecretTree;
  RatchetPolicy mRatchet;
  Bytes mInterim;
  Bytes mConfirmationTag;
  std::vector<CachedProposal> mProposals;
  std::map<uint64_t, SecretBytes> mResumptionPsks;  // this group's past epochs
  bool mActive = true;
};

}  // namespace mls
