/*
 * Holds one member's state for one epoch: it creates a group, sends and opens messages, collects
 * proposals, and saves and restores itself. Outgoing content goes through frame, which signs it,
 * and then protect, which wraps it as a public or private message. Incoming messages go through
 * unprotect, and receiveHandshake turns the result into a cached proposal or, through applyCommit,
 * into the next epoch's state. A new epoch's secrets come from startEpoch, which needs the
 * context's epoch number set first. An inactive state refuses to send.
 */
#include "mls/src/group_state.h"

#include <openssl/rand.h>

#include "mls/errors.h"
#include "mls/src/leaf_validation.h"
#include "mls/src/message_protection.h"
#include "mls/src/transcript.h"

namespace mls {

namespace tm = tree_math;

namespace {
// Counts the current epoch too, so psks of at most seven earlier epochs can still be used.
constexpr size_t kResumptionEpochsKept = 8;
}

// mContext.epoch must already be the new epoch, since the resumption psk is filed under it.
// leafCount must match the tree of the same epoch, which decode also demands of an active state.
void GroupState::startEpoch(BytesView epochSecret, uint32_t leafCount, RatchetPolicy ratchet) {
  mSecrets = deriveEpochSecrets(epochSecret);
  mRatchet = ratchet;
  mSecretTree = SecretTree(mSecrets.encryptionSecret, leafCount, ratchet);
  // The tree now owns what the encryption secret gives; the secret itself is done with.
  mSecrets.encryptionSecret.clear();
  mResumptionPsks[mContext.epoch] = mSecrets.resumptionPsk;
  while (mResumptionPsks.size() > kResumptionEpochsKept) mResumptionPsks.erase(mResumptionPsks.begin());
}

GroupState GroupState::create(BytesView groupId, const LeafNode& leaf, EcKey encryptionKey, EcKey signatureKey,
                              ExtensionList extensions, RatchetPolicy ratchet) {
  if (groupId.empty()) throw StateError("group id must not be empty");
  // The leaf must carry the public halves of the keys kept here, or other members could neither
  // encrypt to this one nor verify its signatures.
  if (leaf.encryptionKey != encryptionKey.publicKey() || leaf.signatureKey != signatureKey.publicKey())
    throw StateError("leaf node does not carry the given keys");
  if (!extensionTypesUnique(extensions)) throw StateError("group extensions repeat a type");
  GroupState g;
  g.mContext.groupId.assign(groupId.begin(), groupId.end());
  g.mContext.extensions = std::move(extensions);
  g.mTree = RatchetTree(leaf);
  g.mPrivate = TreeKemPrivate(0, std::move(encryptionKey));
  g.mSignatureKey = std::move(signatureKey);
  g.mContext.treeHash = g.mTree.treeHash();
  // The first epoch has no commit to derive from, so its secret is random; later ones come from
  // advanceEpoch.
  SecretBytes epochSecret(kNh);
  if (RAND_bytes(epochSecret.data(), int(epochSecret.size())) != 1) throw CryptoError("random generator failed");
  g.startEpoch(epochSecret, 1, ratchet);
  // No commit has been hashed yet, so the confirmed transcript hash is still as constructed. The
  // interim hash made from it is what the first commit's transcript builds on.
  g.mConfirmationTag = mls::confirmationTag(g.mSecrets.confirmationKey, g.mContext.confirmedTranscriptHash);
  g.mInterim = mls::interimTranscriptHash(g.mContext.confirmedTranscriptHash, g.mConfirmationTag);
  return g;
}

SecretBytes GroupState::exportSecret(std::string_view label, BytesView context, size_t length) const {
  if (mSecrets.exporterSecret.empty()) throw StateError("exporter secret is not available");
  return mlsExport(mSecrets.exporterSecret, label, context, length);
}

AuthenticatedContent GroupState::frame(decltype(FramedContent::body) body, WireFormat wireFormat,
                                       BytesView authenticatedData) const {
  if (!mActive) throw StateError("this member is no longer in the group");
  AuthenticatedContent ac;
  ac.wireFormat = wireFormat;
  ac.content.groupId = mContext.groupId;
  ac.content.epoch = mContext.epoch;
  ac.content.sender = Sender{SenderType::Member, ownLeaf()};
  ac.content.authenticatedData.assign(authenticatedData.begin(), authenticatedData.end());
  ac.content.body = std::move(body);
  // Signs last, as the signature covers the fields set above and the group context. A commit's
  // confirmation tag is not known yet; commit adds it afterwards.
  signContent(ac, mSignatureKey, mContext);
  return ac;
}

MlsMessage GroupState::protect(const AuthenticatedContent& content, size_t paddingBlock) {
  if (!mActive) throw StateError("this member is no longer in the group");
  MlsMessage m;
  if (content.wireFormat == WireFormat::PublicMessage)
    m.body = toPublicMessage(content, mSecrets.membershipKey, mContext);
  else
    m.body = toPrivateMessage(content, mSecretTree, mSecrets.senderDataSecret, paddingBlock);
  return m;
}

MlsMessage GroupState::protectApplication(BytesView data, BytesView authenticatedData, size_t paddingBlock) {
  AuthenticatedContent ac = frame(SecretBytes(data), WireFormat::PrivateMessage, authenticatedData);
  return protect(ac, paddingBlock);
}

// Group and epoch are compared first, because the keys held here belong to this epoch only. accept
// runs after the signature has verified and may throw to refuse the content.
AuthenticatedContent GroupState::unprotect(const MlsMessage& message, const ContentCheck& accept) {
  auto checkFrame = [&](BytesView groupId, uint64_t epoch) {
    if (!constantTimeEqual(groupId, mContext.groupId)) throw ProtocolError("message for another group");
    if (epoch != mContext.epoch) throw ProtocolError("message for another epoch");
  };
  auto senderKey = [&](const Sender& s) -> const Bytes& {
    if (s.type != SenderType::Member) throw ProtocolError("messages from non-members are not accepted");
    const LeafNode* leaf = mTree.leaf(s.index);
    if (!leaf) throw ProtocolError("message from a leaf that is not a member");
    return leaf->signatureKey;
  };

  if (const auto* pm = std::get_if<PublicMessage>(&message.body)) {
    checkFrame(pm->content.groupId, pm->content.epoch);
    const Bytes& key = senderKey(pm->content.sender);
    AuthenticatedContent ac = fromPublicMessage(*pm, mSecrets.membershipKey, mContext);
    if (!verifyContentSignature(ac, key, mContext)) throw ProtocolError("message signature does not verify");
    if (accept) accept(ac);
    return ac;
  }
  if (const auto* pm = std::get_if<PrivateMessage>(&message.body)) {
    checkFrame(pm->groupId, pm->epoch);
    auto opened = fromPrivateMessage(*pm, mSecretTree, mSecrets.senderDataSecret,
                                     [&](uint32_t leaf) { return mTree.leafOccupied(leaf); });
    const Sender& s = opened.content.content.sender;
    const Bytes& key = senderKey(s);
    if (!verifyContentSignature(opened.content, key, mContext))
      throw ProtocolError("message signature does not verify");
    // Copied out because accept gets the content by mutable reference, and s points into it.
    const uint32_t sender = s.index;
    if (accept) accept(opened.content);
    // Runs last, so a message whose signature fails or that accept refuses has not had its key
    // consumed here.
    mSecretTree.consume(sender, opened.kind, opened.generation);
    return std::move(opened.content);
  }
  throw ProtocolError("not a public or private message");
}

std::optional<GroupState> GroupState::receiveHandshake(const MlsMessage& message, const ExternalPsks& psks) {
  // The content type is readable before decryption, so a private application message is turned
  // away without touching the secret tree.
  if (const auto* pm = std::get_if<PrivateMessage>(&message.body))
    if (pm->contentType == ContentType::Application) throw StateError("application message; open it with unprotect");
  // Stays empty for a proposal, which tells the caller that the epoch has not changed. A commit
  // that fails to apply throws out through unprotect before the message key is consumed.
  std::optional<GroupState> next;
  unprotect(message, [&](AuthenticatedContent& ac) {
    switch (ac.content.contentType()) {
      case ContentType::Proposal: cacheProposal(ac); break;
      case ContentType::Commit: next = applyCommit(ac, psks); break;
      default: throw StateError("application message; open it with unprotect");
    }
  });
  return next;
}

// Checks one proposal on its own against the current epoch; rules about several proposals together
// belong to applyProposalList.
void GroupState::validateProposal(const Proposal& p, uint32_t sender) const {
  if (const auto* add = std::get_if<AddProposal>(&p.body)) {
    validateKeyPackage(add->keyPackage, &mContext, &mTree);
  } else if (const auto* up = std::get_if<UpdateProposal>(&p.body)) {
    const LeafNode* current = mTree.leaf(sender);
    if (!current) throw ProtocolError("update from a blank leaf");
    LeafCheck check;
    check.source = LeafNodeSource::Update;
    check.groupId = mContext.groupId;
    check.leafIndex = sender;
    check.context = &mContext;
    check.tree = &mTree;
    check.replacing = sender;
    validateLeafNode(up->leafNode, check);
    if (up->leafNode.encryptionKey == current->encryptionKey)
      throw ProtocolError("update keeps the old encryption key");
  } else if (const auto* rm = std::get_if<RemoveProposal>(&p.body)) {
    if (!mTree.leafOccupied(rm->removed)) throw ProtocolError("remove of a blank leaf");
  } else if (const auto* psk = std::get_if<PskProposal>(&p.body)) {
    if (psk->psk.pskNonce.size() != kNh) throw ProtocolError("psk nonce of the wrong length");
    if (psk->psk.type == PskType::Resumption && psk->psk.usage != ResumptionUsage::Application)
      throw ProtocolError("resumption psk for reinit or branch outside those operations");
  } else if (const auto* gce = std::get_if<GroupContextExtensionsProposal>(&p.body)) {
    if (!extensionTypesUnique(gce->extensions)) throw ProtocolError("group extensions repeat a type");
    // Every present member must support the new extensions; members added by the same commit are
    // checked later in applyProposalList.
    for (uint32_t i : mTree.occupiedLeaves()) validateLeafSupportsGroup(*mTree.leaf(i), gce->extensions);
  } else {
    throw ProtocolError("proposal type not supported");
  }
}

void GroupState::cacheProposal(const AuthenticatedContent& content) {
  const auto* p = std::get_if<Proposal>(&content.content.body);
  if (!p) throw StateError("not a proposal");
  if (content.content.sender.type != SenderType::Member) throw ProtocolError("proposal from a non-member");
  uint32_t sender = content.content.sender.index;
  validateProposal(*p, sender);
  // Made over the whole authenticated content, not the proposal alone, so the same proposal framed
  // anew can get another reference and be held beside the first. commit then picks between them.
  Bytes ref = makeProposalRef(encodeObject(content));
  for (const auto& c : mProposals)
    if (c.ref == ref) return;  // the same proposal again
  mProposals.push_back(CachedProposal{std::move(ref), *p, sender});
}

PskLookup GroupState::pskLookup(const ExternalPsks& psks) const {
  // The lookup keeps this and a reference to psks, so it must not outlive either.
  return [this, &psks](const PreSharedKeyId& id) -> std::optional<SecretBytes> {
    if (id.type == PskType::External) {
      auto it = psks.find(id.pskId);
      if (it == psks.end()) return std::nullopt;
      return it->second;
    }
    // Resumption psks are found for this group's own epochs only, and no longer once startEpoch
    // has dropped them.
    if (id.usage != ResumptionUsage::Application || id.pskGroupId != mContext.groupId) return std::nullopt;
    auto it = mResumptionPsks.find(id.pskEpoch);
    if (it == mResumptionPsks.end()) return std::nullopt;
    return it->second;
  };
}

// Keeps what opening the ending epoch's private messages needs: context, tree, sender data secret
// and secret tree. The signature key, init secret and private path keys are left out, so the copy
// cannot sign or follow a commit.
GroupState GroupState::receiveOnlyCopy() const {
  GroupState c;
  c.mContext = mContext;
  c.mTree = mTree;
  c.mPrivate = TreeKemPrivate();
  c.mPrivate.setOwnLeaf(ownLeaf());
  c.mSecrets.senderDataSecret = mSecrets.senderDataSecret;
  c.mSecretTree = mSecretTree;
  c.mRatchet = mRatchet;
  c.mActive = false;
  return c;
}

// The order and widths here are the storage format: decode reads the same fields in the same
// order, so the two must change together.
void GroupState::encode(Writer& w) const {
  mls::encode(w, mContext);
  mls::encode(w, mTree.toNodes());
  mPrivate.encode(w);
  w.opaque(mSignatureKey.valid() ? mSignatureKey.privateScalar() : SecretBytes());
  // startEpoch clears the encryption secret, so its entry is normally empty, but it keeps its
  // place so that the nine entries line up with decode.
  const SecretBytes* secrets[] = {&mSecrets.senderDataSecret, &mSecrets.encryptionSecret,   &mSecrets.exporterSecret,
                                  &mSecrets.externalSecret,   &mSecrets.confirmationKey,    &mSecrets.membershipKey,
                                  &mSecrets.resumptionPsk,    &mSecrets.epochAuthenticator, &mSecrets.initSecret};
  for (const SecretBytes* s : secrets) w.opaque(*s);
  mSecretTree.encode(w);
  w.opaque(mInterim);
  w.opaque(mConfirmationTag);
  w.u32(uint32_t(mProposals.size()));
  for (const auto& p : mProposals) {
    w.opaque(p.ref);
    mls::encode(w, p.proposal);
    w.u32(p.sender);
  }
  w.u32(uint32_t(mResumptionPsks.size()));
  for (const auto& [epoch, psk] : mResumptionPsks) {
    w.u64(epoch);
    w.opaque(psk);
  }
  w.u8(mActive ? 1 : 0);
}

GroupState GroupState::decode(Reader& r) {
  GroupState g;
  mls::decode(r, g.mContext);
  NodeList nodes;
  mls::decode(r, nodes);
  g.mTree = RatchetTree::fromNodes(nodes);
  g.mPrivate = TreeKemPrivate::decode(r);
  SecretBytes signatureScalar = r.secret();
  // An empty scalar stands for no signature key, as in a receive-only state; fromPrivate would
  // refuse it. The public half is computed again from the scalar.
  if (!signatureScalar.empty()) g.mSignatureKey = EcKey::fromPrivate(signatureScalar);
  SecretBytes* secrets[] = {&g.mSecrets.senderDataSecret, &g.mSecrets.encryptionSecret,   &g.mSecrets.exporterSecret,
                            &g.mSecrets.externalSecret,   &g.mSecrets.confirmationKey,    &g.mSecrets.membershipKey,
                            &g.mSecrets.resumptionPsk,    &g.mSecrets.epochAuthenticator, &g.mSecrets.initSecret};
  for (SecretBytes* s : secrets) *s = r.secret();
  g.mSecretTree = SecretTree::decode(r);
  g.mInterim = r.opaque();
  g.mConfirmationTag = r.opaque();
  uint32_t proposals = r.u32();
  for (uint32_t i = 0; i < proposals; ++i) {
    CachedProposal p;
    p.ref = r.opaque();
    mls::decode(r, p.proposal);
    p.sender = r.u32();
    g.mProposals.push_back(std::move(p));
  }
  uint32_t psks = r.u32();
  for (uint32_t i = 0; i < psks; ++i) {
    uint64_t epoch = r.u64();
    g.mResumptionPsks[epoch] = r.secret();
  }
  g.mActive = r.present();
  // The secret tree is sized by leaf count, so an active state whose two trees disagree could not
  // serve all its leaves.
  if (g.mSecretTree.leafCount() != g.mTree.leafCount() && g.mActive)
    throw DecodeError("stored group state is inconsistent");
  return g;
}

}  // namespace mls
