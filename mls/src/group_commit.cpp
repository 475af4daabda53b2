// Creating and applying commits: resolving and validating the proposal list, applying it to the
// tree, the update path, the transcript hashes and the new epoch's key schedule, and the Welcome
// for added members.
#include <algorithm>
#include <set>

#include "mls/errors.h"
#include "mls/src/crypto/aead.h"
#include "mls/src/group_state.h"
#include "mls/src/leaf_validation.h"
#include "mls/src/message_protection.h"
#include "mls/src/transcript.h"

namespace mls {

namespace tm = tree_math;

// A commit's proposals, each paired with its sender: a referenced one keeps the member who
// proposed it, one held by value gets the committer.
struct GroupState::Resolved {
  std::vector<CachedProposal> list;  // commit order; ref empty for proposals by value
};

namespace {

struct Applied {
  RatchetTree tree;
  ExtensionList extensions;
  std::vector<uint32_t> addedLeaves;     // in Add order
  std::vector<const KeyPackage*> added;  // parallel to addedLeaves
  std::vector<PreSharedKeyId> psks;      // in proposal order
  bool pathRequired = false;
  bool removesSelf = false;
};

const SecretBytes kNoSecret;

// The rules of a valid proposal list for a member's commit, then the list applied to a copy of
// the tree and the group extensions.
Applied applyProposalList(const std::vector<CachedProposal>& list, uint32_t committer, const RatchetTree& tree,
                          const GroupContext& context, uint32_t self) {
  Applied a;
  a.tree = tree;
  a.extensions = context.extensions;
  // An empty commit must carry a path, since nothing else in it would bring fresh secrets. Adds
  // and psks alone leave this false; an update, remove or extension proposal sets it.
  a.pathRequired = list.empty();
  std::set<uint32_t> touched;
  std::set<Bytes> addSignatureKeys;
  std::set<Bytes> pskIds;
  int gceCount = 0;
  std::set<uint32_t> removed;

  for (const auto& cp : list) {
    const Proposal& p = cp.proposal;
    switch (p.type()) {
      case proposal_type::kUpdate:
        if (cp.sender == committer) throw ProtocolError("commit holds the committer's own update");
        // Updates and removes share this set, so an update from leaf 3 and a remove of leaf 3 in
        // one commit clash whichever comes first.
        if (!touched.insert(cp.sender).second) throw ProtocolError("commit changes one leaf twice");
        a.pathRequired = true;
        break;
      case proposal_type::kRemove: {
        uint32_t target = std::get<RemoveProposal>(p.body).removed;
        if (target == committer) throw ProtocolError("commit removes the committer");
        if (!touched.insert(target).second) throw ProtocolError("commit changes one leaf twice");
        removed.insert(target);
        a.pathRequired = true;
        break;
      }
      case proposal_type::kAdd: {
        // The signature key stands for the client, so two key packages with different init keys
        // but one signature key count as the same client.
        const Bytes& key = std::get<AddProposal>(p.body).keyPackage.leafNode.signatureKey;
        if (!addSignatureKeys.insert(key).second) throw ProtocolError("commit adds one client twice");
        break;
      }
      case proposal_type::kPsk: {
        Bytes id = encodeObject(std::get<PskProposal>(p.body).psk);
        if (!pskIds.insert(id).second) throw ProtocolError("commit injects one psk twice");
        break;
      }
      case proposal_type::kGroupContextExtensions:
        if (++gceCount > 1) throw ProtocolError("commit holds two group extension proposals");
        a.pathRequired = true;
        break;
      case proposal_type::kReinit: throw ProtocolError("reinitialisation is not supported");
      default: throw ProtocolError("commit holds a proposal that a member's commit may not carry");
    }
  }
  // An added client may not already be a member unless this commit removes it.
  for (uint32_t i : tree.occupiedLeaves())
    if (!removed.count(i) && addSignatureKeys.count(tree.leaf(i)->signatureKey))
      throw ProtocolError("commit adds a client that is already a member");

  for (const auto& cp : list)
    if (const auto* gce = std::get_if<GroupContextExtensionsProposal>(&cp.proposal.body))
      a.extensions = gce->extensions;
  if (gceCount) {
    // New group extensions apply to the members this commit adds.
    GroupContext next = context;
    // validateProposal checked these packages against the current extensions; the commit may
    // change what a member has to support, so they are checked again.
    next.extensions = a.extensions;
    for (const auto& cp : list)
      if (const auto* add = std::get_if<AddProposal>(&cp.proposal.body))
        validateKeyPackage(add->keyPackage, &next, &tree);
  }
  // Updates, then removes, then adds, whatever order the list has. Adds come last so that a leaf
  // emptied by a remove in the same commit can be filled again. Members must share this order to
  // reach the same tree.
  for (const auto& cp : list)
    if (const auto* up = std::get_if<UpdateProposal>(&cp.proposal.body)) a.tree.replaceLeaf(cp.sender, up->leafNode);
  for (const auto& cp : list) {
    if (const auto* rm = std::get_if<RemoveProposal>(&cp.proposal.body)) {
      if (rm->removed == self) a.removesSelf = true;
      a.tree.removeLeaf(rm->removed);
    }
  }
  for (const auto& cp : list) {
    if (const auto* add = std::get_if<AddProposal>(&cp.proposal.body)) {
      a.addedLeaves.push_back(a.tree.addLeaf(add->keyPackage.leafNode));
      // Points into the caller's list, so that list must outlive the result and must not be
      // resized while the result is in use.
      a.added.push_back(&add->keyPackage);
    }
  }
  for (const auto& cp : list)
    if (const auto* psk = std::get_if<PskProposal>(&cp.proposal.body)) a.psks.push_back(psk->psk);
  if (!a.tree.keysUnique()) throw ProtocolError("commit leaves a key twice in the tree");
  return a;
}

// Keeps the ids in proposal order, since the psk secret is chained over them and another order
// gives another secret. One missing psk fails the whole commit.
std::vector<PskInput> lookupPsks(const std::vector<PreSharedKeyId>& ids, const PskLookup& lookup) {
  std::vector<PskInput> out;
  for (const auto& id : ids) {
    auto secret = lookup(id);
    if (!secret) throw ProtocolError("a pre-shared key of the commit is not available");
    out.push_back(PskInput{id, std::move(*secret)});
  }
  return out;
}

}  // namespace

// Keeps commit order. Referenced proposals already passed validateProposal in cacheProposal, so
// only those held by value are validated here.
GroupState::Resolved GroupState::resolveProposals(const Commit& commit, uint32_t committer) const {
  Resolved r;
  for (const auto& por : commit.proposals) {
    if (const auto* ref = std::get_if<Bytes>(&por.value)) {
      auto it =
          std::find_if(mProposals.begin(), mProposals.end(), [&](const CachedProposal& c) { return c.ref == *ref; });
      if (it == mProposals.end()) throw ProtocolError("commit refers to an unknown proposal");
      r.list.push_back(*it);
    } else {
      const Proposal& p = std::get<Proposal>(por.value);
      validateProposal(p, committer);
      r.list.push_back(CachedProposal{{}, p, committer});
    }
  }
  return r;
}

// Carries the new state together with two secrets that only the committer goes on to use;
// applyCommit drops them.
struct GroupState::NextEpoch {
  GroupState state;
  SecretBytes joinerSecret, pskSecret;  // what a Welcome of the commit is made from
};

// The epoch a commit starts, for the committer and for every receiver alike: the tree hash and
// the confirmed transcript hash complete the new group context, the key schedule runs from this
// epoch's init secret, and the confirmation tag and interim transcript hash follow.
GroupState::NextEpoch GroupState::advanceEpoch(GroupContext next, RatchetTree tree, TreeKemPrivate priv,
                                               const AuthenticatedContent& commit, BytesView commitSecret,
                                               const std::vector<PreSharedKeyId>& psks,
                                               const ExternalPsks& externalPsks) const {
  // Both hashes must be in the context before it is encoded, because the joiner and epoch secrets
  // are derived over those bytes. mInterim is still the ending epoch's value.
  next.treeHash = tree.treeHash();
  next.confirmedTranscriptHash = mls::confirmedTranscriptHash(mInterim, commit);
  Bytes nextContextBytes = encodeObject(next);
  NextEpoch out;
  out.pskSecret = derivePskSecret(lookupPsks(psks, pskLookup(externalPsks)));
  out.joinerSecret = deriveJoinerSecret(mSecrets.initSecret, commitSecret, nextContextBytes);
  SecretBytes epochSecret = deriveEpochSecret(out.joinerSecret, out.pskSecret, nextContextBytes);

  GroupState& n = out.state;
  n.mContext = std::move(next);
  n.mTree = std::move(tree);
  n.mPrivate = std::move(priv);
  n.mSignatureKey = mSignatureKey;
  // Copied before startEpoch, which adds the new epoch's psk and trims the collection. Held
  // proposals are not carried over, as they belong to the ending epoch.
  n.mResumptionPsks = mResumptionPsks;
  // Needs mContext and mTree in place: the resumption psk is filed under the new epoch number and
  // the secret tree is sized by the new leaf count. The tag below needs the confirmation key
  // derived here, and the interim hash needs the tag.
  n.startEpoch(epochSecret, n.mTree.leafCount(), mRatchet);
  n.mConfirmationTag = mls::confirmationTag(n.mSecrets.confirmationKey, n.mContext.confirmedTranscriptHash);
  n.mInterim = mls::interimTranscriptHash(n.mContext.confirmedTranscriptHash, n.mConfirmationTag);
  return out;
}

// Builds the next epoch beside the current one and hands it out in next; this state's epoch, tree
// and held proposals stay as they are. Proposals are chosen first, then come the tree and path,
// the signed content, the new epoch, and last the Welcome.
CommitResult GroupState::commit(const CommitRequest& request, const ExternalPsks& externalPsks) {
  if (!mActive) throw StateError("this member is no longer in the group");
  uint32_t self = ownLeaf();

  // The proposal list: own proposals by value, then the cached ones that still fit together.
  Commit commit;
  std::vector<CachedProposal> list;
  for (const auto& p : request.byValue) {
    validateProposal(p, self);
    list.push_back(CachedProposal{{}, p, self});
    commit.proposals.push_back(ProposalOrRef{p});
  }
  if (request.includeCached) {
    // Removes win over updates of the same leaf; the latest update of a leaf wins; own updates,
    // removes of this member and repeated adds, psks and extension proposals are left out.
    std::set<uint32_t> removedLeaves, updatedLeaves;
    std::set<Bytes> addKeys, pskIds;
    bool haveGce = false;
    // Seeds the sets from the by-value proposals, so those win over cached ones that clash with
    // them.
    for (const auto& c : list) {
      if (const auto* rm = std::get_if<RemoveProposal>(&c.proposal.body)) removedLeaves.insert(rm->removed);
      if (const auto* add = std::get_if<AddProposal>(&c.proposal.body))
        addKeys.insert(add->keyPackage.leafNode.signatureKey);
      if (const auto* psk = std::get_if<PskProposal>(&c.proposal.body)) pskIds.insert(encodeObject(psk->psk));
      if (c.proposal.type() == proposal_type::kGroupContextExtensions) haveGce = true;
    }
    // Proposals the caller leaves out stay held and take no part in the choice.
    std::vector<bool> leftOut(mProposals.size(), false);
    for (size_t i = 0; i < mProposals.size(); ++i)
      leftOut[i] =
          std::find(request.leaveOut.begin(), request.leaveOut.end(), mProposals[i].ref) != request.leaveOut.end();
    std::vector<bool> take(mProposals.size(), false);
    // Removes are settled first because the update and add choices below depend on removedLeaves.
    // A second remove of the same leaf finds it already in the set and is dropped.
    for (size_t i = 0; i < mProposals.size(); ++i)
      if (const auto* rm = std::get_if<RemoveProposal>(&mProposals[i].proposal.body); rm && !leftOut[i])
        take[i] = rm->removed != self && mTree.leafOccupied(rm->removed) && removedLeaves.insert(rm->removed).second;
    // Updates and extension proposals: the latest one wins.
    for (size_t i = mProposals.size(); i-- > 0;) {
      // Walking backwards makes the first hit the latest: with updates from leaf 2 at positions 1
      // and 4, position 4 enters updatedLeaves first and position 1 is refused.
      const auto& c = mProposals[i];
      if (leftOut[i]) continue;
      if (c.proposal.type() == proposal_type::kUpdate)
        take[i] = c.sender != self && !removedLeaves.count(c.sender) && updatedLeaves.insert(c.sender).second;
      else if (c.proposal.type() == proposal_type::kGroupContextExtensions && !haveGce)
        take[i] = haveGce = true;
    }
    for (size_t i = 0; i < mProposals.size(); ++i) {
      const auto& c = mProposals[i];
      if (leftOut[i]) continue;
      if (const auto* add = std::get_if<AddProposal>(&c.proposal.body)) {
        const Bytes& key = add->keyPackage.leafNode.signatureKey;
        bool member = false;
        // A leaf that this commit removes does not count, so a client can be removed and added
        // again in one commit.
        for (uint32_t leaf : mTree.occupiedLeaves())
          if (!removedLeaves.count(leaf) && mTree.leaf(leaf)->signatureKey == key) member = true;
        take[i] = !member && addKeys.insert(key).second;
      } else if (const auto* psk = std::get_if<PskProposal>(&c.proposal.body)) {
        // A psk that cannot be found is left out here, as lookupPsks would otherwise fail the
        // whole commit later.
        take[i] = pskLookup(externalPsks)(psk->psk).has_value() && pskIds.insert(encodeObject(psk->psk)).second;
      }
    }
    // Committed in the order they were received.
    for (size_t i = 0; i < mProposals.size(); ++i) {
      if (!take[i]) continue;
      list.push_back(mProposals[i]);
      commit.proposals.push_back(ProposalOrRef{mProposals[i].ref});
    }
  }

  Applied a = applyProposalList(list, self, mTree, mContext, self);
  std::set<uint32_t> newLeaves(a.addedLeaves.begin(), a.addedLeaves.end());
  GroupContext next = mContext;
  next.epoch = mContext.epoch + 1;
  next.extensions = a.extensions;

  RatchetTree tree = std::move(a.tree);
  TreeKemPrivate priv = mPrivate;
  priv.prune(tree);
  // Used unchanged when there is no path; applyCommit starts from the same value, so both sides
  // then derive the same epoch.
  SecretBytes commitSecret(kNh);
  std::optional<CreatedPath> created;
  if (a.pathRequired || request.path == PathPolicy::Always) {
    LeafNode leaf = *mTree.leaf(self);
    created = createUpdatePath(
        tree, self, leaf, mSignatureKey, mContext.groupId, newLeaves,
        [&](const RatchetTree& t) {
          // Path secrets are encrypted under a context that has the new tree's hash but still the
          // old transcript hash, because the new transcript hash covers this commit, path
          // included. applyCommit rebuilds the same context to decrypt.
          GroupContext provisional = next;
          provisional.treeHash = t.treeHash();
          return encodeObject(provisional);
        },
        priv);
    commitSecret = created->commitSecret;
    commit.path = created->path;
  }

  // The signature covers the whole body, so the path must be in place by now. The new transcript
  // hash covers this signed content and the confirmation tag comes from the new epoch, so the tag
  // can only be filled in afterwards.
  AuthenticatedContent ac = frame(commit, request.wireFormat, request.authenticatedData);
  NextEpoch epoch =
      advanceEpoch(std::move(next), std::move(tree), std::move(priv), ac, commitSecret, a.psks, externalPsks);
  const SecretBytes& joiner = epoch.joinerSecret;
  auto nextState = std::make_unique<GroupState>(std::move(epoch.state));
  GroupState& n = *nextState;
  ac.auth.confirmationTag = n.mConfirmationTag;

  CommitResult out;
  out.content = ac;
  // Protected with this epoch's keys, as the receivers have not moved on yet; the group info comes
  // from the new state that joiners enter.
  out.message = protect(ac, request.paddingBlock);
  out.groupInfo = n.makeGroupInfo(request.ratchetTreeInWelcome);
  out.addedLeaves = a.addedLeaves;
  if (!a.addedLeaves.empty()) {
    Welcome w;
    SecretBytes welcomeSecret = deriveWelcomeSecret(joiner, epoch.pskSecret);
    WelcomeKey wk = deriveWelcomeKey(welcomeSecret);
    // Sealed before the loop because each new member's secrets are encrypted with this ciphertext
    // as context, which ties the two together.
    w.encryptedGroupInfo = crypto::aeadSeal(wk.key, wk.nonce, {}, encodeObject(out.groupInfo));
    for (size_t i = 0; i < a.addedLeaves.size(); ++i) {
      GroupSecrets gs;
      gs.joinerSecret = joiner;
      gs.psks = a.psks;
      if (created) {
        // A new member needs the path secret of the lowest node it shares with the committer and
        // derives those above it. In the standard's array layout leaf i is node 2i, so leaves 0
        // and 2 are nodes 0 and 4 and meet at node 3.
        uint32_t ca = tm::commonAncestor(tm::nodeOfLeaf(self), tm::nodeOfLeaf(a.addedLeaves[i]));
        auto it = created->pathSecrets.find(ca);
        if (it == created->pathSecrets.end()) throw StateError("no path secret for a new member");
        gs.pathSecret = it->second;
      }
      SecretBytes plain = SecretBytes::adopt(encodeObject(gs));
      EncryptedGroupSecrets egs;
      // Lets the joiner find its own entry; added and addedLeaves run in parallel, so one index
      // gives both package and leaf.
      egs.newMember = makeKeyPackageRef(encodeObject(*a.added[i]));
      egs.encryptedGroupSecrets = encryptWithLabel(a.added[i]->initKey, "Welcome", w.encryptedGroupInfo, plain);
      w.secrets.push_back(std::move(egs));
    }
    out.welcome = std::move(w);
  }
  out.next = std::move(nextState);
  return out;
}

// Returns the next state, or throws and leaves this one as it was. The content's signature is not
// checked here: receiveHandshake gets to this point only after unprotect has verified it.
GroupState GroupState::applyCommit(const AuthenticatedContent& ac, const ExternalPsks& externalPsks) const {
  if (!mActive) throw StateError("this member is no longer in the group");
  const auto* commit = std::get_if<Commit>(&ac.content.body);
  if (!commit) throw StateError("not a commit");
  if (ac.content.epoch != mContext.epoch) throw ProtocolError("commit for another epoch");
  if (ac.content.sender.type != SenderType::Member) throw ProtocolError("commits from non-members are not supported");
  uint32_t committer = ac.content.sender.index;
  if (!mTree.leafOccupied(committer)) throw ProtocolError("commit from a leaf that is not a member");
  if (committer == ownLeaf()) throw StateError("this member's own commit is applied from its pending state");
  if (ac.auth.confirmationTag.size() != kNh) throw ProtocolError("commit without a confirmation tag");

  Resolved r = resolveProposals(*commit, committer);
  Applied a = applyProposalList(r.list, committer, mTree, mContext, ownLeaf());
  // A path that the proposals do not require is still processed; only a missing one is refused.
  if (a.pathRequired && !commit->path) throw ProtocolError("commit lacks the update path its proposals require");
  std::set<uint32_t> newLeaves(a.addedLeaves.begin(), a.addedLeaves.end());

  GroupContext next = mContext;
  next.epoch = mContext.epoch + 1;
  next.extensions = a.extensions;

  // Stops before the path: with its leaf removed, this member cannot decrypt a path secret or
  // derive the new epoch. The copy returned stays in the ending epoch.
  if (a.removesSelf) {
    // This member is out; it can no longer follow the group.
    GroupState out = receiveOnlyCopy();
    return out;
  }

  RatchetTree tree = std::move(a.tree);
  TreeKemPrivate priv = mPrivate;
  priv.prune(tree);
  SecretBytes commitSecret(kNh);
  if (commit->path) {
    const UpdatePath& path = *commit->path;
    GroupContext extCheck = next;
    LeafCheck check;
    check.source = LeafNodeSource::Commit;
    check.groupId = mContext.groupId;
    check.leafIndex = committer;
    check.context = &extCheck;
    check.tree = &tree;
    check.replacing = committer;
    validateLeafNode(path.leafNode, check);
    // Has to come before mergeUpdatePath, after which the old key would no longer be in the tree
    // to compare with.
    if (path.leafNode.encryptionKey == tree.leaf(committer)->encryptionKey)
      throw ProtocolError("commit keeps the committer's encryption key");
    mergeUpdatePath(tree, committer, path, newLeaves);
    priv.prune(tree);
    GroupContext provisional = next;
    // Hashed after the merge, to match the context the committer encrypted under; a different
    // context makes decryption fail.
    provisional.treeHash = tree.treeHash();
    auto decrypted = decryptUpdatePath(tree, committer, path, newLeaves, encodeObject(provisional), priv);
    commitSecret = std::move(decrypted.commitSecret);
  }
  // applyProposalList checked this before the path brought in its new public keys, so it is
  // checked again.
  if (!tree.keysUnique()) throw ProtocolError("commit leaves a key twice in the tree");
  NextEpoch epoch =
      advanceEpoch(std::move(next), std::move(tree), std::move(priv), ac, commitSecret, a.psks, externalPsks);
  // The tag depends on the tree, transcript, psks and commit secret, so a mismatch means that the
  // two sides derived different epochs. The new state is then thrown away.
  if (!constantTimeEqual(epoch.state.mConfirmationTag, ac.auth.confirmationTag))
    throw ProtocolError("confirmation tag does not verify");
  return std::move(epoch.state);
}

}  // namespace mls
