/*
 * Moves fresh key material up a committer's filtered direct path and keeps one member's private
 * keys in step with the public tree. The committer runs createUpdatePath, which changes the tree,
 * encrypts the path secrets and updates its own keys. A receiver runs mergeUpdatePath on the
 * public tree first, then decryptUpdatePath, which opens one ciphertext and derives the keys above
 * it. Both sides walk the path and the copath resolutions in the same order, since ciphertexts are
 * matched by position alone.
 */
#include "mls/src/tree_kem.h"

#include <openssl/rand.h>

#include "mls/errors.h"

namespace mls {

namespace tm = tree_math;

TreeKemPrivate::TreeKemPrivate(uint32_t ownLeaf, EcKey leafKey) : mOwnLeaf(ownLeaf) {
  mKeys[tm::nodeOfLeaf(ownLeaf)] = std::move(leafKey);
}

const EcKey* TreeKemPrivate::key(uint32_t node) const {
  auto it = mKeys.find(node);
  return it == mKeys.end() ? nullptr : &it->second;
}

void TreeKemPrivate::prune(const RatchetTree& tree) {
  std::erase_if(mKeys, [&](const auto& kv) {
    const Node* n = tree.node(kv.first);
    // A key also goes when the tree has no node at its index, so keys of blanked nodes do not
    // linger.
    return !n || n->encryptionKey() != kv.second.publicKey();
  });
}

bool TreeKemPrivate::consistent(const RatchetTree& tree) const {
  for (const auto& [node, key] : mKeys) {
    const Node* n = tree.node(node);
    if (!n || n->encryptionKey() != key.publicKey()) return false;
  }
  return true;
}

EcKey nodeKeyFromPathSecret(BytesView pathSecret) { return deriveHpkeKeyPair(deriveSecret(pathSecret, "node")); }

SecretBytes TreeKemPrivate::installPathSecrets(const RatchetTree& tree, const std::vector<uint32_t>& path, size_t from,
                                               SecretBytes secret) {
  // Secrets run one way: the secret at path[2] gives the one at path[3] but not the one at
  // path[1]. If from equals path.size(), nothing is installed and the secret comes back unchanged.
  for (size_t i = from; i < path.size(); ++i) {
    EcKey k = nodeKeyFromPathSecret(secret);
    const Node* n = tree.node(path[i]);
    // Compared before the key is stored, because the sender could have encrypted a secret that
    // does not belong to the public keys it published.
    if (!n || n->encryptionKey() != k.publicKey())
      throw ProtocolError("path secret does not give the public key of its node");
    mKeys[path[i]] = std::move(k);
    secret = deriveSecret(secret, "path");
  }
  return secret;
}

void TreeKemPrivate::encode(Writer& w) const {
  w.u32(mOwnLeaf);
  w.u32(uint32_t(mKeys.size()));
  for (const auto& [node, key] : mKeys) {
    w.u32(node);
    w.opaque(key.privateScalar());
  }
}

// Reads back what encode wrote. The keys are not compared with a tree here; consistent() does
// that.
TreeKemPrivate TreeKemPrivate::decode(Reader& r) {
  TreeKemPrivate p;
  p.mOwnLeaf = r.u32();
  uint32_t count = r.u32();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t node = r.u32();
    SecretBytes scalar = r.secret();
    p.mKeys[node] = EcKey::fromPrivate(scalar);
  }
  return p;
}

namespace {

// The child of p that does not lead to leafNode. With four leaves, p = 3 and leafNode = 0, the way
// down is node 1, so the result is 5.
uint32_t copathChild(uint32_t p, uint32_t leafNode) {
  uint32_t towards = RatchetTree::childTowards(p, leafNode);
  return towards == tm::left(p) ? tm::right(p) : tm::left(p);
}

SecretBytes randomSecret() {
  SecretBytes s(kNh);
  if (RAND_bytes(s.data(), int(s.size())) != 1) throw CryptoError("random generator failed");
  return s;
}

}  // namespace

CreatedPath createUpdatePath(RatchetTree& tree, uint32_t committer, LeafNode leaf, const EcKey& signatureKey,
                             BytesView groupId, const std::set<uint32_t>& newLeaves,
                             const std::function<Bytes(const RatchetTree&)>& contextFor, TreeKemPrivate& priv) {
  uint32_t leafNode = tm::nodeOfLeaf(committer);
  // Parents whose copath child has an empty resolution are not in this list, as nobody there could
  // receive a secret; they stay blank after blankPath.
  std::vector<uint32_t> fdp = tree.filteredDirectPath(committer);
  tree.blankPath(committer);

  CreatedPath out;
  // Generated apart from the path secrets, so no receiver can derive the committer's leaf key.
  EcKey leafKey = EcKey::generate();
  SecretBytes secret = randomSecret();
  std::vector<EcKey> nodeKeys;
  for (uint32_t p : fdp) {
    EcKey k = nodeKeyFromPathSecret(secret);
    ParentNode pn;
    pn.encryptionKey = k.publicKey();
    tree.setParent(p, std::move(pn));
    out.pathSecrets[p] = secret;
    nodeKeys.push_back(std::move(k));
    secret = deriveSecret(secret, "path");
  }
  // The secret one step past the top node. With an empty path it is the first random secret
  // itself.
  out.commitSecret = std::move(secret);

  leaf.source = LeafNodeSource::Commit;
  leaf.encryptionKey = leafKey.publicKey();
  leaf.lifetime = {};
  // Put the leaf in place first so the parent hashes see the final sibling subtrees.
  leaf.parentHash.clear();
  tree.setLeaf(committer, leaf);
  // The order matters: the parent hash depends on the new parent keys, the signature covers the
  // parent hash, and the leaf is then stored again so that the tree holds the signed form.
  leaf.parentHash = tree.fillParentHashes(committer, fdp);
  leaf.signature = signWithLabel(signatureKey, "LeafNodeTBS", leafNodeTbs(leaf, groupId, committer));
  tree.setLeaf(committer, leaf);

  // Taken only after the signed leaf is in place; a context from an earlier tree would differ from
  // the one receivers decrypt with.
  Bytes context = contextFor(tree);
  out.path.leafNode = leaf;
  for (size_t i = 0; i < fdp.size(); ++i) {
    UpdatePathNode upn;
    upn.encryptionKey = nodeKeys[i].publicKey();
    for (uint32_t r : tree.resolution(copathChild(fdp[i], leafNode), &newLeaves)) {
      upn.encryptedPathSecret.push_back(
          encryptWithLabel(tree.node(r)->encryptionKey(), "UpdatePathNode", context, out.pathSecrets[fdp[i]]));
    }
    out.path.nodes.push_back(std::move(upn));
  }

  priv.setOwnLeaf(committer);
  priv.setKey(leafNode, std::move(leafKey));
  for (size_t i = 0; i < fdp.size(); ++i) priv.setKey(fdp[i], std::move(nodeKeys[i]));
  // Removes older keys of path nodes that were blanked and not filled again.
  priv.prune(tree);
  return out;
}

void mergeUpdatePath(RatchetTree& tree, uint32_t committer, const UpdatePath& path,
                     const std::set<uint32_t>& newLeaves) {
  if (!tree.leafOccupied(committer)) throw ProtocolError("update path from a blank leaf");
  uint32_t leafNode = tm::nodeOfLeaf(committer);
  std::vector<uint32_t> fdp = tree.filteredDirectPath(committer);
  if (path.nodes.size() != fdp.size()) throw ProtocolError("update path length differs from the filtered direct path");
  for (size_t i = 0; i < fdp.size(); ++i) {
    // The count must match exactly, because decryptUpdatePath uses a position in the resolution to
    // pick the ciphertext.
    size_t expected = tree.resolution(copathChild(fdp[i], leafNode), &newLeaves).size();
    if (path.nodes[i].encryptedPathSecret.size() != expected)
      throw ProtocolError("update path node has the wrong number of ciphertexts");
  }
  // None of the new keys may already be in the tree.
  std::set<Bytes> existing;
  // Collected before blankPath, so the committer's own old keys count as reused too.
  for (uint32_t n = 0; n < tree.width(); ++n)
    if (const Node* node = tree.node(n)) existing.insert(node->encryptionKey());
  if (existing.count(path.leafNode.encryptionKey)) throw ProtocolError("update path reuses an encryption key");
  for (const auto& upn : path.nodes)
    if (existing.count(upn.encryptionKey)) throw ProtocolError("update path reuses an encryption key");
  tree.blankPath(committer);
  for (size_t i = 0; i < fdp.size(); ++i) {
    ParentNode pn;
    pn.encryptionKey = path.nodes[i].encryptionKey;
    tree.setParent(fdp[i], std::move(pn));
  }
  tree.setLeaf(committer, path.leafNode);
  // Can only be computed once the new parents and leaf are in, so the tree is already changed if
  // the check below throws.
  Bytes expected = tree.fillParentHashes(committer, fdp);
  if (path.leafNode.source != LeafNodeSource::Commit || path.leafNode.parentHash != expected)
    throw ProtocolError("parent hash of the committer's leaf does not verify");
}

DecryptedPath decryptUpdatePath(const RatchetTree& tree, uint32_t committer, const UpdatePath& path,
                                const std::set<uint32_t>& newLeaves, BytesView groupContext, TreeKemPrivate& priv) {
  uint32_t own = tm::nodeOfLeaf(priv.ownLeaf());
  uint32_t leafNode = tm::nodeOfLeaf(committer);
  if (own == leafNode) throw StateError("a committer does not decrypt its own update path");
  std::vector<uint32_t> fdp = tree.filteredDirectPath(committer);
  for (size_t i = 0; i < fdp.size(); ++i) {
    uint32_t c = copathChild(fdp[i], leafNode);
    // The first copath child that holds the own leaf hangs under the lowest node shared with the
    // committer. Path nodes below that are not meant for this member.
    if (!tm::inSubtree(own, c)) continue;
    auto res = tree.resolution(c, &newLeaves);
    for (size_t j = 0; j < res.size(); ++j) {
      // The key held may be for the own leaf or for a parent above it. With the resolution {1, 4}
      // and only the key of node 4, j is 1 and the second ciphertext is opened.
      const EcKey* k = priv.key(res[j]);
      if (!k) continue;
      const HpkeCiphertext& ct = path.nodes[i].encryptedPathSecret.at(j);
      DecryptedPath out;
      out.pathSecret = decryptWithLabel(*k, "UpdatePathNode", groupContext, ct.kemOutput, ct.ciphertext);
      out.commitSecret = priv.installPathSecrets(tree, fdp, i, out.pathSecret);
      priv.prune(tree);
      return out;
    }
    throw ProtocolError("no private key for the resolution this member is in");
  }
  throw ProtocolError("update path does not reach this member");
}

}  // namespace mls
