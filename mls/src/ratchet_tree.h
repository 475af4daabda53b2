// The public ratchet tree: leaf and parent nodes in array order, with the operations proposals
// and update paths apply, resolutions, tree hashes, parent hashes and the structural checks a
// joiner makes.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "mls/src/group_structs.h"
#include "mls/src/tree_math.h"

namespace mls {

class RatchetTree {
 public:
  RatchetTree() = default;
  // A one-member tree.
  explicit RatchetTree(LeafNode first);
  // From the ratchet_tree wire form: refuses an empty list, a blank last node and nodes of the
  // wrong kind for their position; extends with blanks to a full tree.
  static RatchetTree fromNodes(const NodeList& nodes);
  static RatchetTree fromNodes(NodeList&& nodes);
  // The wire form, without trailing blank nodes.
  NodeList toNodes() const;

  uint32_t leafCount() const { return mLeafCount; }
  uint32_t width() const { return uint32_t(mNodes.size()); }
  uint32_t rootIndex() const { return tree_math::root(mLeafCount); }

  bool blank(uint32_t node) const { return node >= mNodes.size() || !mNodes[node].has_value(); }
  const Node* node(uint32_t nodeIndex) const;
  const LeafNode* leaf(uint32_t leafIndex) const;
  const ParentNode* parent(uint32_t nodeIndex) const;
  ParentNode* parent(uint32_t nodeIndex);
  bool leafOccupied(uint32_t leafIndex) const { return leaf(leafIndex) != nullptr; }
  std::vector<uint32_t> occupiedLeaves() const;

  // Changes.
  uint32_t addLeaf(const LeafNode& leaf);                      // leftmost blank leaf, or extends the tree
  void replaceLeaf(uint32_t leafIndex, const LeafNode& leaf);  // and blanks its direct path
  void removeLeaf(uint32_t leafIndex);                         // blanks it and its path, then truncates
  void blankPath(uint32_t leafIndex);
  void setParent(uint32_t nodeIndex, ParentNode parent);
  void setLeaf(uint32_t leafIndex, LeafNode leaf);
  void truncate();

  // Resolution of a node; leaves in `exclude` (leaf indexes) are left out.
  std::vector<uint32_t> resolution(uint32_t node, const std::set<uint32_t>* exclude = nullptr) const;
  // Direct path of a leaf without the nodes whose copath child has an empty resolution.
  std::vector<uint32_t> filteredDirectPath(uint32_t leafIndex) const;
  // The child of `ancestor` on the path towards `node`, and the other child.
  static uint32_t childTowards(uint32_t ancestor, uint32_t node);

  Bytes treeHash() const { return nodeHash(rootIndex()); }
  Bytes nodeHash(uint32_t node, const std::set<uint32_t>* exclude = nullptr) const;
  std::vector<Bytes> allNodeHashes() const;

  // Hash(ParentHashInput) of parent node p with copath child s, from p's current key and parent
  // hash field; the sibling's tree hash leaves out p's unmerged leaves.
  // With nodeHashes (allNodeHashes()), the sibling's hash is taken from there when nothing is left out.
  Bytes parentHashOf(uint32_t p, uint32_t s, const std::vector<Bytes>* nodeHashes = nullptr) const;
  // Computes the parent_hash fields along the given filtered direct path (leaf to root) and
  // returns the value for the leaf.
  Bytes fillParentHashes(uint32_t leafIndex, const std::vector<uint32_t>& filteredPath);

  // Joiner checks.
  bool parentHashesValid() const;
  bool parentHashesValid(const std::vector<Bytes>& nodeHashes) const;  // nodeHashes: allNodeHashes()
  bool unmergedLeavesValid() const;
  // No encryption key appears twice among the nodes, no signature key twice among the leaves.
  bool keysUnique() const;

  bool operator==(const RatchetTree& other) const = default;

 private:
  void ensureWidth(uint32_t leafCount);

  uint32_t mLeafCount = 0;
  std::vector<std::optional<Node>> mNodes;
};

}  // namespace mls
