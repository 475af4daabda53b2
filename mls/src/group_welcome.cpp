// Group info and joining from a Welcome.
#include "mls/errors.h"
#include "mls/src/crypto/aead.h"
#include "mls/src/group_state.h"
#include "mls/src/leaf_validation.h"
#include "mls/src/transcript.h"

namespace mls {

namespace tm = tree_math;

// The signature is made last because groupInfoTbs reads the filled struct, so a field changed
// after signing would make groupInfoSignatureValid fail. Without withRatchetTree the joiner has to
// get the tree some other way, as join throws when it has neither the extension nor treeNodes.
GroupInfo GroupState::makeGroupInfo(bool withRatchetTree) const {
  GroupInfo gi;
  gi.groupContext = mContext;
  if (withRatchetTree) gi.extensions.push_back(Extension{extension_type::kRatchetTree, encodeObject(mTree.toNodes())});
  gi.confirmationTag = mConfirmationTag;
  gi.signer = ownLeaf();
  gi.signature = signWithLabel(mSignatureKey, "GroupInfoTBS", groupInfoTbs(gi));
  return gi;
}

bool groupInfoSignatureValid(const GroupInfo& gi, BytesView signerKey) {
  return verifyWithLabel(signerKey, "GroupInfoTBS", groupInfoTbs(gi), gi.signature);
}

// Finds the secrets sealed to this key package, opens them with the init key, then derives from
// them the key that opens the group info. The group info is returned with its signature unchecked,
// since the signer's key sits in a tree not yet loaded here; join does that check.
OpenedWelcome openWelcome(const Welcome& welcome, const KeyPackage& keyPackage, const EcKey& initKey,
                          const PskLookup& psks) {
  if (welcome.cipherSuite != kSuiteP256 || keyPackage.cipherSuite != welcome.cipherSuite)
    throw ProtocolError("welcome of another cipher suite");
  // A wrong init key is the caller's mistake, hence StateError; faults in the Welcome itself give
  // ProtocolError.
  if (initKey.publicKey() != keyPackage.initKey) throw StateError("init key does not belong to the key package");
  Bytes ref = makeKeyPackageRef(encodeObject(keyPackage));
  const EncryptedGroupSecrets* mine = nullptr;
  // Entries are matched by the hash reference of the encoded key package. The loop has no break,
  // so if a reference appears twice the last entry is taken.
  for (const auto& s : welcome.secrets)
    if (s.newMember == ref) mine = &s;
  if (!mine) throw ProtocolError("welcome is not meant for this key package");

  OpenedWelcome out;
  // The encrypted group info is passed as context, which ties these secrets to this one group
  // info: swapped in from another Welcome, they do not decrypt.
  SecretBytes plain = decryptWithLabel(initKey, "Welcome", welcome.encryptedGroupInfo,
                                       mine->encryptedGroupSecrets.kemOutput, mine->encryptedGroupSecrets.ciphertext);
  out.secrets = decodeObject<GroupSecrets>(plain);
  if (out.secrets.joinerSecret.size() != kNh) throw ProtocolError("joiner secret of the wrong length");
  if (out.secrets.pathSecret && out.secrets.pathSecret->size() != kNh)
    throw ProtocolError("path secret of the wrong length");

  // The ids keep the order of the Welcome, because derivePskSecret mixes each key's position and
  // the total count into the chain. One missing key ends the join, as the result would differ from
  // the group's.
  std::vector<PskInput> inputs;
  for (const auto& id : out.secrets.psks) {
    if (id.type == PskType::Resumption && id.usage != ResumptionUsage::Application)
      throw ProtocolError("reinitialisation and branching are not supported");
    auto secret = psks(id);
    if (!secret) throw ProtocolError("a pre-shared key of the welcome is not available");
    inputs.push_back(PskInput{id, std::move(*secret)});
  }
  out.pskSecret = derivePskSecret(inputs);
  // The PSK secret is kept in the result as well, since join needs the same joiner and PSK pair
  // again to derive the epoch secret.
  WelcomeKey wk = deriveWelcomeKey(deriveWelcomeSecret(out.secrets.joinerSecret, out.pskSecret));
  SecretBytes giBytes = crypto::aeadOpen(wk.key, wk.nonce, {}, welcome.encryptedGroupInfo);
  out.groupInfo = decodeObject<GroupInfo>(giBytes);
  return out;
}

// Builds the member's state in three stages: open the Welcome, check the group info and the whole
// tree, then derive the epoch and compare the confirmation tag. The state is a local returned at
// the very end, so a throw at any stage leaves the caller without a half-built group.
GroupState GroupState::join(const Welcome& welcome, const KeyPackage& keyPackage, const EcKey& initKey, EcKey leafKey,
                            EcKey signatureKey, const NodeList* treeNodes, const ExternalPsks& externalPsks,
                            RatchetPolicy ratchet) {
  if (leafKey.publicKey() != keyPackage.leafNode.encryptionKey ||
      signatureKey.publicKey() != keyPackage.leafNode.signatureKey)
    throw StateError("keys do not belong to the key package");
  // A resumption id that passes the usage check in openWelcome still ends here as not found, so
  // such a Welcome is refused. The lambda captures by reference and is used just for the call
  // below.
  PskLookup lookup = [&](const PreSharedKeyId& id) -> std::optional<SecretBytes> {
    if (id.type != PskType::External) return std::nullopt;  // a joiner holds no resumption secrets
    auto it = externalPsks.find(id.pskId);
    if (it == externalPsks.end()) return std::nullopt;
    return it->second;
  };
  OpenedWelcome opened = openWelcome(welcome, keyPackage, initKey, lookup);
  const GroupInfo& gi = opened.groupInfo;
  const GroupContext& gc = gi.groupContext;
  if (gc.version != kProtocolMls10 || gc.cipherSuite != keyPackage.cipherSuite)
    throw ProtocolError("group of another version or cipher suite");
  if (!extensionTypesUnique(gc.extensions) || !extensionTypesUnique(gi.extensions))
    throw ProtocolError("group info repeats an extension type");
  for (const auto& e : gc.extensions)
    if (!isDefaultExtension(e.type)) throw ProtocolError("group uses an extension this client does not support");

  // The tree: from the group info, else from the caller.
  RatchetTree tree;
  // A tree inside the group info takes precedence over treeNodes, which is then ignored.
  if (const Extension* rt = findExtension(gi.extensions, extension_type::kRatchetTree))
    tree = RatchetTree::fromNodes(decodeObject<NodeList>(rt->data));
  else if (treeNodes)
    tree = RatchetTree::fromNodes(*treeNodes);
  else
    throw ProtocolError("welcome without a ratchet tree");

  const LeafNode* signer = tree.leaf(gi.signer);
  if (!signer) throw ProtocolError("group info signer is not a member");
  // The group info's signature and the members' leaf signatures are checked together below, as one
  // batch; nothing of the Welcome is used before every check has passed.
  crypto::SignatureBatch signatures;
  // This must stay the first entry added, because verdicts[0] is read below as the group info's
  // result.
  addWithLabel(signatures, signer->signatureKey, "GroupInfoTBS", groupInfoTbs(gi), gi.signature);
  // The hashes are computed once and serve both the root comparison and the parent hash check. The
  // root comparison ties the tree, whichever source it came from, to the group context.
  const std::vector<Bytes> nodeHashes = tree.allNodeHashes();
  if (nodeHashes[tree.rootIndex()] != gc.treeHash)
    throw ProtocolError("ratchet tree does not match the group's tree hash");
  if (!tree.unmergedLeavesValid()) throw ProtocolError("ratchet tree unmerged leaves are inconsistent");
  if (!tree.parentHashesValid(nodeHashes)) throw ProtocolError("ratchet tree parent hashes do not verify");
  if (!tree.keysUnique()) throw ProtocolError("ratchet tree holds a key twice");
  std::optional<uint32_t> own;
  for (uint32_t i : tree.occupiedLeaves()) {
    const LeafNode* leaf = tree.leaf(i);
    LeafCheck check;
    // Members' leaves can come from a key package, an update or a commit, so the expected source
    // is taken from the leaf itself and the source check cannot fail here. The group id and index
    // are needed for the signed bytes of the latter two.
    check.source = leaf->source;
    check.groupId = gc.groupId;
    check.leafIndex = i;
    check.context = &gc;
    check.tree = &tree;
    // Leaves this leaf out of the comparison with the other members' credential types.
    check.replacing = i;
    // The own leaf is the key package's, byte for byte: signed here, so its signature is known good.
    const bool mine = *leaf == keyPackage.leafNode;
    check.signatureKnownGood = mine;
    check.batch = &signatures;
    validateLeafNode(*leaf, check);
    // The joiner's position is not given in the Welcome; it is found by comparing leaves.
    if (mine) own = i;
  }
  // With three members including the joiner, the batch holds the group info and two leaves, so
  // verdicts has three entries; the own leaf is not among them.
  const std::vector<bool> verdicts = signatures.verify();
  if (!verdicts[0]) throw ProtocolError("group info signature does not verify");
  for (bool good : verdicts)
    if (!good) throw ProtocolError("leaf node signature does not verify");
  if (!own) throw ProtocolError("the ratchet tree does not hold this member's leaf");

  GroupState g;
  g.mContext = gc;
  g.mTree = std::move(tree);
  g.mPrivate = TreeKemPrivate(*own, std::move(leafKey));
  g.mSignatureKey = std::move(signatureKey);
  if (opened.secrets.pathSecret) {
    // The path secret belongs to the lowest node above both the signer and this member. In a
    // four-leaf tree with signer at leaf 0 and joiner at leaf 2 (nodes 0 and 4) that is node 3.
    // With the signer's path [1, 3], at points to index 1; if node 1 is filtered out, the path is
    // [3] and the index is 0.
    uint32_t ca = tm::commonAncestor(tm::nodeOfLeaf(*own), tm::nodeOfLeaf(gi.signer));
    auto fdp = g.mTree.filteredDirectPath(gi.signer);
    auto at = std::find(fdp.begin(), fdp.end(), ca);
    if (at == fdp.end()) throw ProtocolError("path secret for a node outside the signer's path");
    g.mPrivate.installPathSecrets(g.mTree, fdp, size_t(at - fdp.begin()), *opened.secrets.pathSecret);
  }
  Bytes gcBytes = encodeObject(gc);
  SecretBytes epochSecret = deriveEpochSecret(opened.secrets.joinerSecret, opened.pskSecret, gcBytes);
  // The epoch is started before the tag check because the confirmation key is read from
  // g.mSecrets. A matching tag shows that the joiner derived the same epoch secrets as the signer.
  g.startEpoch(epochSecret, g.mTree.leafCount(), ratchet);
  if (!constantTimeEqual(mls::confirmationTag(g.mSecrets.confirmationKey, gc.confirmedTranscriptHash),
                         gi.confirmationTag))
    throw ProtocolError("group info confirmation tag does not verify");
  g.mConfirmationTag = gi.confirmationTag;
  // The interim hash takes in the confirmation tag and is the starting point for the next commit's
  // transcript.
  g.mInterim = mls::interimTranscriptHash(gc.confirmedTranscriptHash, g.mConfirmationTag);
  return g;
}

}  // namespace mls
