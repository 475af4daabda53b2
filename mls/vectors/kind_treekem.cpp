// TreeKEM: private states, processing every given update path, and creating new ones.
#include <map>

#include "mls/src/tree_kem.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace {

// What one leaf holds privately. The signature key is needed only when that leaf acts as the
// sender of a fresh path.
struct Member {
  TreeKemPrivate priv;
  EcKey signatureKey;
};

}  // namespace

// Checks each listed path against the vector's values, then has the same sender create a new path
// and checks that the other members reach its commit secret.
void runTreeKem(const Json& c) {
  requireSuite(c);
  RatchetTree tree = RatchetTree::fromNodes(decodeObject<NodeList>(hexMember(c, "ratchet_tree")));
  GroupContext gc;
  gc.groupId = hexMember(c, "group_id");
  gc.epoch = u64Member(c, "epoch");
  gc.confirmedTranscriptHash = hexMember(c, "confirmed_transcript_hash");
  // The group context differs between trees only in its tree hash. It is a function because
  // createUpdatePath also needs it, for a tree that does not exist before that call.
  auto contextFor = [&](const RatchetTree& t) {
    GroupContext g = gc;
    g.treeHash = t.treeHash();
    return encodeObject(g);
  };

  std::map<uint32_t, Member> members;
  for (const Json& lp : c.at("leaves_private")) {
    uint32_t leaf = uint32_t(u64Member(lp, "index"));
    Member m{TreeKemPrivate(leaf, EcKey::fromPrivate(hexMember(lp, "encryption_priv"))),
             EcKey::fromPrivate(hexMember(lp, "signature_priv"))};
    for (const Json& ps : lp.at("path_secrets")) {
      uint32_t node = uint32_t(u64Member(ps, "node"));
      // The vector lists path secrets, not node keys, so each key is derived before it is stored
      // under its node number.
      m.priv.setKey(node, nodeKeyFromPathSecret(hexMember(ps, "path_secret")));
    }
    // Checking here separates a bad starting state from a failure in the path processing below.
    expectTrue(m.priv.consistent(tree), "private state of leaf " + std::to_string(leaf) + " does not match the tree");
    members.emplace(leaf, std::move(m));
  }

  const Json& paths = c.at("update_paths");
  for (size_t u = 0; u < paths.size(); ++u) {
    const Json& up = paths[u];
    uint32_t sender = uint32_t(u64Member(up, "sender"));
    std::string at = "update path " + std::to_string(u) + ": ";
    auto path = decodeObject<UpdatePath>(hexMember(up, "update_path"));
    // Every update path starts from the original tree; they are alternatives and not a sequence,
    // so the merge works on a copy.
    RatchetTree after = tree;
    mergeUpdatePath(after, sender, path, {});
    expectBytes(after.treeHash(), hexMember(up, "tree_hash_after"), at + "tree hash after");
    // The context takes the hash of the merged tree, so it can be built only after
    // mergeUpdatePath.
    Bytes context = contextFor(after);
    const Json& secrets = up.at("path_secrets");
    for (auto& [leaf, m] : members) {
      if (leaf == sender) continue;
      // Decryption gets a copy of the private state, which keeps the member's starting state for
      // the fresh path and for later update paths.
      TreeKemPrivate priv = m.priv;
      auto d = decryptUpdatePath(after, sender, path, {}, context, priv);
      // The list is indexed by leaf number, not by position among the members: leaf 2 reads entry
      // 2. The size test must come before the index.
      expectTrue(leaf < secrets.size() && !secrets[leaf].is_null(), at + "no path secret listed for a member");
      expectBytes(d.pathSecret, fromHex(secrets[leaf].get<std::string>()),
                  at + "path secret of leaf " + std::to_string(leaf));
      expectBytes(d.commitSecret, hexMember(up, "commit_secret"), at + "commit secret of leaf " + std::to_string(leaf));
    }

    // A fresh path from the same sender must be decryptable by everybody else.
    auto senderIt = members.find(sender);
    expectTrue(senderIt != members.end(), at + "no private state for the sender");
    RatchetTree fresh = tree;
    TreeKemPrivate senderPriv = senderIt->second.priv;
    LeafNode templ = *tree.leaf(sender);
    auto created =
        createUpdatePath(fresh, sender, templ, senderIt->second.signatureKey, gc.groupId, {}, contextFor, senderPriv);
    // The receiver's tree is rebuilt from the original and the created path alone, so equal hashes
    // show that the path carries every change the sender made.
    RatchetTree received = tree;
    mergeUpdatePath(received, sender, created.path, {});
    expectBytes(received.treeHash(), fresh.treeHash(), at + "tree hash of a fresh path");
    Bytes freshContext = contextFor(received);
    for (auto& [leaf, m] : members) {
      if (leaf == sender) continue;
      TreeKemPrivate priv = m.priv;
      auto d = decryptUpdatePath(received, sender, created.path, {}, freshContext, priv);
      // No vector value exists for a fresh path, so the creator's commit secret is the reference.
      expectBytes(d.commitSecret, created.commitSecret,
                  at + "commit secret of a fresh path at leaf " + std::to_string(leaf));
    }
  }
}

}  // namespace mls::vectors
