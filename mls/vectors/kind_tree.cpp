// Tree operations and tree validation.
#include "mls/src/ratchet_tree.h"
#include "mls/src/suite.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace {
// A missing or non-text member throws VectorFailure in hexMember, before any decoding is tried.
RatchetTree treeFrom(const Json& c, const char* key) {
  return RatchetTree::fromNodes(decodeObject<NodeList>(hexMember(c, key)));
}
}  // namespace

void runTreeOperations(const Json& c) {
  // This kind only edits the tree, hashes it and encodes it, with no signature check, so suites 1
  // and 3 pass here as well as 2.
  requireSuite(c, /*sha256Enough=*/true);
  RatchetTree tree = treeFrom(c, "tree_before");
  expectBytes(tree.treeHash(), hexMember(c, "tree_hash_before"), "tree hash before");
  auto proposal = decodeObject<Proposal>(hexMember(c, "proposal"));
  // Only an update needs the sender: it replaces the proposer's own leaf, while a remove names its
  // target itself.
  uint32_t sender = uint32_t(u64Member(c, "proposal_sender"));
  if (auto* add = std::get_if<AddProposal>(&proposal.body)) {
    tree.addLeaf(add->keyPackage.leafNode);
  } else if (auto* update = std::get_if<UpdateProposal>(&proposal.body)) {
    tree.replaceLeaf(sender, update->leafNode);
  } else if (auto* remove = std::get_if<RemoveProposal>(&proposal.body)) {
    tree.removeLeaf(remove->removed);
  } else {
    throw VectorFailure("proposal is not an add, update or remove");
  }
  // The encoded nodes are compared before the hash, so a wrong node is reported as a tree
  // difference and not just as a hash difference.
  expectBytes(encodeObject(tree.toNodes()), hexMember(c, "tree_after"), "tree after");
  expectBytes(tree.treeHash(), hexMember(c, "tree_hash_after"), "tree hash after");
}

void runTreeValidation(const Json& c) {
  requireSuite(c);
  RatchetTree tree = treeFrom(c, "tree");
  Bytes groupId = hexMember(c, "group_id");
  const Json& resolutions = c.at("resolutions");
  const Json& hashes = c.at("tree_hashes");
  // The loop below indexes both arrays by node number, so their sizes must match the tree width
  // first.
  expectTrue(resolutions.size() == tree.width() && hashes.size() == tree.width(), "node count differs");
  auto all = tree.allNodeHashes();
  for (uint32_t i = 0; i < tree.width(); ++i) {
    std::vector<uint32_t> want;
    for (const Json& n : resolutions[i]) want.push_back(uint32_t(n.get<uint64_t>()));
    // The order counts as well as the members: a wanted list of 1, 4 does not match 4, 1.
    expectTrue(tree.resolution(i) == want, "resolution of node " + std::to_string(i) + " differs");
    Bytes wantHash = fromHex(hashes[i].get<std::string>());
    expectBytes(tree.nodeHash(i), wantHash, "tree hash of node " + std::to_string(i));
    // The one-node and the whole-tree hash calculations are held to the same expected value, so
    // they cannot drift apart unnoticed.
    expectBytes(all[i], wantHash, "bulk tree hash of node " + std::to_string(i));
  }
  expectTrue(tree.parentHashesValid(), "parent hashes do not verify");
  expectTrue(tree.unmergedLeavesValid(), "unmerged leaves are inconsistent");
  // Blank leaves carry no signature, so just the occupied ones are checked.
  for (uint32_t leaf : tree.occupiedLeaves()) {
    const LeafNode* l = tree.leaf(leaf);
    // The group id and leaf index go into the signed content because MLS binds leaves from updates
    // and commits to their place in the group.
    expectTrue(verifyWithLabel(l->signatureKey, "LeafNodeTBS", leafNodeTbs(*l, groupId, leaf), l->signature),
               "signature of leaf " + std::to_string(leaf) + " does not verify");
  }
}

}  // namespace mls::vectors
