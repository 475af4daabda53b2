// TreeKEM: the private keys one member holds for nodes of the ratchet tree, creating an update
// path for a commit, merging a received update path into the tree and decrypting its path secret.
#pragma once

#include <functional>
#include <map>
#include <set>

#include "mls/src/ratchet_tree.h"
#include "mls/src/suite.h"

namespace mls {

// Private HPKE keys of one member, by node index; its own leaf's key included.
class TreeKemPrivate {
 public:
  TreeKemPrivate() = default;
  TreeKemPrivate(uint32_t ownLeaf, EcKey leafKey);

  uint32_t ownLeaf() const { return mOwnLeaf; }
  void setOwnLeaf(uint32_t leaf) { mOwnLeaf = leaf; }
  const EcKey* key(uint32_t node) const;
  void setKey(uint32_t node, EcKey key) { mKeys[node] = std::move(key); }
  // Keeps only the keys whose node still holds the matching public key.
  void prune(const RatchetTree& tree);
  // True when every key matches its node in the tree.
  bool consistent(const RatchetTree& tree) const;
  // Derives the node keys from a path secret at `path[from]` up the given path (nodes from leaf
  // to root); the public keys in the tree must match. Returns the secret one past the last node.
  SecretBytes installPathSecrets(const RatchetTree& tree, const std::vector<uint32_t>& path, size_t from,
                                 SecretBytes pathSecret);

  void encode(Writer& w) const;
  static TreeKemPrivate decode(Reader& r);

 private:
  uint32_t mOwnLeaf = 0;
  std::map<uint32_t, EcKey> mKeys;
};

// The key pair of a path secret: DeriveKeyPair(DeriveSecret(path_secret, "node")).
EcKey nodeKeyFromPathSecret(BytesView pathSecret);

struct CreatedPath {
  UpdatePath path;
  std::map<uint32_t, SecretBytes> pathSecrets;  // node index -> path secret
  SecretBytes commitSecret;
};

// Replaces the committer's direct path with fresh keys and encrypts the path secrets to the
// resolution of each copath child (new members left out). `leaf` is the committer's new leaf
// node without encryption key, parent hash and signature; the function fills them. contextFor
// gives the encoded provisional group context for the tree once the path is in it.
CreatedPath createUpdatePath(RatchetTree& tree, uint32_t committer, LeafNode leaf, const EcKey& signatureKey,
                             BytesView groupId, const std::set<uint32_t>& newLeaves,
                             const std::function<Bytes(const RatchetTree&)>& contextFor, TreeKemPrivate& priv);

// Puts a received update path into the tree: checks its shape and the committer's parent hash.
// Throws mls::ProtocolError.
void mergeUpdatePath(RatchetTree& tree, uint32_t committer, const UpdatePath& path,
                     const std::set<uint32_t>& newLeaves);

struct DecryptedPath {
  SecretBytes pathSecret;  // the one decrypted, at the lowest node shared with the committer
  SecretBytes commitSecret;
};
// After mergeUpdatePath: decrypts this member's path secret and installs the node keys above it.
DecryptedPath decryptUpdatePath(const RatchetTree& tree, uint32_t committer, const UpdatePath& path,
                                const std::set<uint32_t>& newLeaves, BytesView groupContext, TreeKemPrivate& priv);

}  // namespace mls
