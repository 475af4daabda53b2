/*
 * Keeps a group's members and the keys above them as a binary tree stored flat in one array, where
 * even positions are leaves and odd ones parents. Lookups return null for a blank or out-of-range
 * position, and the editing methods rely on that to skip blank parents. Edits keep the array at
 * the full width of a power-of-two leaf count. Hashing and the validity checks build on
 * resolution(), which lists the non-blank nodes that together cover a subtree. After a path
 * update, the new parents must be in place before fillParentHashes() runs, since it hashes their
 * keys.
 */
#include "mls/src/ratchet_tree.h"

#include <algorithm>

#include "mls/errors.h"
#include "mls/src/suite.h"

namespace mls {

namespace tm = tree_math;

RatchetTree::RatchetTree(LeafNode first) : mLeafCount(1) {
  mNodes.resize(1);
  mNodes[0] = Node{std::move(first)};
}

// Copies the list and hands the temporary to the rvalue overload, so the checks exist once and the
// caller's list stays unchanged.
RatchetTree RatchetTree::fromNodes(const NodeList& nodes) { return fromNodes(NodeList(nodes)); }

// Trailing blanks are refused because toNodes() strips them, which gives each tree one accepted
// list form. The limit on the size also bounds the doubling loop below and makes the casts to
// uint32_t lossless.
RatchetTree RatchetTree::fromNodes(NodeList&& nodes) {
  if (nodes.empty()) throw ProtocolError("ratchet tree is empty");
  if (!nodes.back()) throw ProtocolError("ratchet tree ends with a blank node");
  if (nodes.size() > tm::nodeWidth(tm::kMaxLeaves)) throw ProtocolError("ratchet tree too large");
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i] && nodes[i]->isLeaf() != tm::isLeaf(uint32_t(i)))
      throw ProtocolError("ratchet tree holds a node of the wrong kind for its position");
  RatchetTree t;
  // Finds the smallest power-of-two leaf count whose array holds the list. With 5 nodes, widths 1
  // and 3 are too small and 7 fits, so the tree gets 4 leaves and positions 5 and 6 become blank.
  uint32_t leaves = 1;
  while (tm::nodeWidth(leaves) < nodes.size()) leaves *= 2;
  t.mLeafCount = leaves;
  t.mNodes = std::move(nodes);
  t.mNodes.resize(tm::nodeWidth(leaves));
  return t;
}

NodeList RatchetTree::toNodes() const {
  NodeList out(mNodes.begin(), mNodes.end());
  while (!out.empty() && !out.back()) out.pop_back();
  return out;
}

// The pointer refers into mNodes, so it must not be kept across a call that resizes the array or
// resets that node.
const Node* RatchetTree::node(uint32_t nodeIndex) const {
  if (nodeIndex >= mNodes.size() || !mNodes[nodeIndex]) return nullptr;
  return &*mNodes[nodeIndex];
}

const LeafNode* RatchetTree::leaf(uint32_t leafIndex) const {
  if (leafIndex >= mLeafCount) return nullptr;
  const Node* n = node(tm::nodeOfLeaf(leafIndex));
  return n ? &n->leaf() : nullptr;
}

const ParentNode* RatchetTree::parent(uint32_t nodeIndex) const {
  const Node* n = node(nodeIndex);
  return n && !n->isLeaf() ? &n->parent() : nullptr;
}

ParentNode* RatchetTree::parent(uint32_t nodeIndex) {
  if (nodeIndex >= mNodes.size() || !mNodes[nodeIndex] || mNodes[nodeIndex]->isLeaf()) return nullptr;
  return &mNodes[nodeIndex]->parent();
}

// Returns leaf indexes, not node indexes, in ascending order.
std::vector<uint32_t> RatchetTree::occupiedLeaves() const {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < mLeafCount; ++i)
    if (leafOccupied(i)) out.push_back(i);
  return out;
}

// Grows or cuts the tree at its right edge. Indexes in the left part keep their meaning, because a
// tree of half the size is the left subtree of the larger one; added positions start blank.
void RatchetTree::ensureWidth(uint32_t leafCount) {
  mLeafCount = leafCount;
  mNodes.resize(tm::nodeWidth(leafCount));
}

// Takes the leftmost blank leaf or doubles the tree. With 4 occupied leaves, the new member
// becomes leaf 4 at node 8 of a 15-node array, and the new parents above it are blank.
uint32_t RatchetTree::addLeaf(const LeafNode& leafNode) {
  uint32_t target = mLeafCount;
  for (uint32_t i = 0; i < mLeafCount; ++i) {
    if (!leafOccupied(i)) {
      target = i;
      break;
    }
  }
  if (target == mLeafCount) {
    if (mLeafCount >= tm::kMaxLeaves) throw ProtocolError("tree cannot grow further");
    ensureWidth(mLeafCount == 0 ? 1 : mLeafCount * 2);
  }
  uint32_t nodeIndex = tm::nodeOfLeaf(target);
  // The path is computed after any growth because it depends on mLeafCount. Non-blank parents stay
  // usable but record the newcomer as unmerged, since it does not hold their private keys.
  for (uint32_t p : tm::directPath(nodeIndex, mLeafCount)) {
    if (ParentNode* pn = parent(p)) {
      auto& u = pn->unmergedLeaves;
      // Inserting at the upper bound keeps the list ascending, as the binary search in
      // unmergedLeavesValid() requires.
      u.insert(std::upper_bound(u.begin(), u.end(), target), target);
    }
  }
  mNodes[nodeIndex] = Node{leafNode};
  return target;
}

// Clears the parents up to and including the root but not the leaf itself, which callers set or
// reset separately.
void RatchetTree::blankPath(uint32_t leafIndex) {
  for (uint32_t p : tm::directPath(tm::nodeOfLeaf(leafIndex), mLeafCount)) mNodes[p].reset();
}

// The parents above are blanked because their keys belong with the old leaf. The occupancy check
// comes first, so a refused call changes nothing.
void RatchetTree::replaceLeaf(uint32_t leafIndex, const LeafNode& leafNode) {
  if (!leafOccupied(leafIndex)) throw ProtocolError("leaf to replace is blank");
  mNodes[tm::nodeOfLeaf(leafIndex)] = Node{leafNode};
  blankPath(leafIndex);
}

void RatchetTree::removeLeaf(uint32_t leafIndex) {
  if (!leafOccupied(leafIndex)) throw ProtocolError("leaf to remove is blank");
  mNodes[tm::nodeOfLeaf(leafIndex)].reset();
  blankPath(leafIndex);
  truncate();
}

// Overwrites whatever was there, including the old unmerged list; the list in p is taken as given.
void RatchetTree::setParent(uint32_t nodeIndex, ParentNode p) {
  if (tm::isLeaf(nodeIndex) || nodeIndex >= mNodes.size()) throw StateError("not a parent position");
  mNodes[nodeIndex].emplace();
  mNodes[nodeIndex]->value.emplace<ParentNode>(std::move(p));
}

// Unlike replaceLeaf(), this leaves the direct path alone, so parents already written with
// setParent() survive.
void RatchetTree::setLeaf(uint32_t leafIndex, LeafNode l) {
  if (leafIndex >= mLeafCount) throw StateError("leaf outside the tree");
  mNodes[tm::nodeOfLeaf(leafIndex)] = Node{std::move(l)};
}

// Halves the tree while its right half has no member. With 8 leaves and leaf 1 the last occupied
// one, the count goes 8, 4, 2 and stops there. One leaf remains even if it is blank.
void RatchetTree::truncate() {
  while (mLeafCount > 1) {
    uint32_t half = mLeafCount / 2;
    bool rightEmpty = true;
    for (uint32_t i = half; i < mLeafCount && rightEmpty; ++i) rightEmpty = !leafOccupied(i);
    if (!rightEmpty) break;
    ensureWidth(half);
  }
}

// A blank parent is replaced by the resolutions of its children, left before right. For example,
// if node 3 is blank, node 1 is set with unmerged leaf 1, and node 5 is blank over two members,
// the result is 1, 2, 4, 6. An excluded leaf is dropped, but a non-blank parent above it stays.
std::vector<uint32_t> RatchetTree::resolution(uint32_t n, const std::set<uint32_t>* exclude) const {
  std::vector<uint32_t> out;
  if (tm::isLeaf(n)) {
    if (!blank(n) && !(exclude && exclude->count(tm::leafOfNode(n)))) out.push_back(n);
    return out;
  }
  if (const ParentNode* p = parent(n)) {
    out.push_back(n);
    // An entry that names no member (only in a malformed tree, which the joiner checks refuse)
    // contributes nothing.
    for (uint32_t u : p->unmergedLeaves)
      if (leafOccupied(u) && !(exclude && exclude->count(u))) out.push_back(tm::nodeOfLeaf(u));
    return out;
  }
  out = resolution(tm::left(n), exclude);
  auto right = resolution(tm::right(n), exclude);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

// Expects n to lie below ancestor; for a node elsewhere it would just return the right child. For
// ancestor 3 and node 4 the left child 1 does not cover 4, so the answer is 5.
uint32_t RatchetTree::childTowards(uint32_t ancestor, uint32_t n) {
  uint32_t l = tm::left(ancestor);
  return tm::inSubtree(n, l) ? l : tm::right(ancestor);
}

// Skips parents whose other side has nobody to encrypt to. For leaf 0 of 4 with leaf 1 blank and
// leaf 2 occupied, the direct path 1, 3 shrinks to 3.
std::vector<uint32_t> RatchetTree::filteredDirectPath(uint32_t leafIndex) const {
  std::vector<uint32_t> out;
  uint32_t n = tm::nodeOfLeaf(leafIndex);
  for (uint32_t p : tm::directPath(n, mLeafCount)) {
    uint32_t towards = childTowards(p, n);
    uint32_t copathChild = towards == tm::left(p) ? tm::right(p) : tm::left(p);
    if (!resolution(copathChild).empty()) out.push_back(p);
  }
  return out;
}

// An excluded leaf is hashed as if blank and is also taken out of the unmerged lists of the
// parents below n, which reproduces the subtree as it was before that leaf joined. The bytes
// written must match those in allNodeHashes().
Bytes RatchetTree::nodeHash(uint32_t n, const std::set<uint32_t>* exclude) const {
  Writer w;
  if (tm::isLeaf(n)) {
    uint32_t leafIndex = tm::leafOfNode(n);
    w.u8(uint8_t(NodeType::Leaf));
    w.u32(leafIndex);
    const LeafNode* l = leaf(leafIndex);
    if (l && !(exclude && exclude->count(leafIndex))) {
      w.u8(1);
      encode(w, *l);
    } else {
      w.u8(0);
    }
  } else {
    w.u8(uint8_t(NodeType::Parent));
    const ParentNode* p = parent(n);
    if (p) {
      w.u8(1);
      if (exclude) {
        // Filters a copy, so hashing leaves the stored node untouched.
        ParentNode filtered = *p;
        std::erase_if(filtered.unmergedLeaves, [&](uint32_t u) { return exclude->count(u) > 0; });
        encode(w, filtered);
      } else {
        encode(w, *p);
      }
    } else {
      w.u8(0);
    }
    w.opaque(nodeHash(tm::left(n), exclude));
    w.opaque(nodeHash(tm::right(n), exclude));
  }
  return hashOf(w.bytes());
}

// Gives the same values as nodeHash() without exclusions, indexed by node, but hashes each node
// once instead of walking subtrees again for every query.
std::vector<Bytes> RatchetTree::allNodeHashes() const {
  std::vector<Bytes> out(mNodes.size());
  // Bottom-up by level so every child hash is ready when its parent is hashed.
  uint32_t top = tm::level(rootIndex());
  for (uint32_t lvl = 0; lvl <= top; ++lvl) {
    for (uint32_t i = 0; i < mNodes.size(); ++i) {
      if (tm::level(i) != lvl) continue;
      Writer w;
      if (lvl == 0) {
        w.u8(uint8_t(NodeType::Leaf));
        w.u32(tm::leafOfNode(i));
        if (const LeafNode* l = leaf(tm::leafOfNode(i))) {
          w.u8(1);
          encode(w, *l);
        } else {
          w.u8(0);
        }
      } else {
        w.u8(uint8_t(NodeType::Parent));
        if (const ParentNode* p = parent(i)) {
          w.u8(1);
          encode(w, *p);
        } else {
          w.u8(0);
        }
        w.opaque(out[tm::left(i)]);
        w.opaque(out[tm::right(i)]);
      }
      out[i] = hashOf(w.bytes());
    }
  }
  return out;
}

// Leaves added after p's key was set are p's unmerged leaves, so leaving them out recovers the
// sibling hash that was used at that time.
Bytes RatchetTree::parentHashOf(uint32_t p, uint32_t s, const std::vector<Bytes>* nodeHashes) const {
  const ParentNode* pn = parent(p);
  if (!pn) throw StateError("parent hash of a blank node");
  Writer w;
  w.opaque(pn->encryptionKey);
  w.opaque(pn->parentHash);
  if (pn->unmergedLeaves.empty()) {
    // The precomputed hashes include every leaf, so they fit only when nothing is excluded.
    w.opaque(nodeHashes && s < nodeHashes->size() ? BytesView((*nodeHashes)[s]) : BytesView(nodeHash(s)));
  } else {
    std::set<uint32_t> exclude(pn->unmergedLeaves.begin(), pn->unmergedLeaves.end());
    w.opaque(nodeHash(s, &exclude));
  }
  return hashOf(w.bytes());
}

// Works from the root end down, because each node's hash covers its own parentHash field, which
// must be filled first. For leaf 0 and path 1, 3: node 3 gets the empty value, its hash over
// sibling 5 goes into node 1, and node 1's hash over sibling 2 is returned. An empty path returns
// an empty value.
Bytes RatchetTree::fillParentHashes(uint32_t leafIndex, const std::vector<uint32_t>& path) {
  uint32_t leafNode = tm::nodeOfLeaf(leafIndex);
  Bytes above;  // parent hash of the node above, empty at the root
  for (size_t i = path.size(); i-- > 0;) {
    ParentNode* pn = parent(path[i]);
    if (!pn) throw StateError("filtered path node is blank");
    pn->parentHash = above;
    uint32_t child = i == 0 ? leafNode : path[i - 1];
    // Filtering may leave gaps in the path, so the next path node need not be a direct child; the
    // sibling is found from the direct child that leads to it.
    uint32_t towards = childTowards(path[i], child);
    uint32_t s = towards == tm::left(path[i]) ? tm::right(path[i]) : tm::left(path[i]);
    above = parentHashOf(path[i], s);
  }
  return above;
}

bool RatchetTree::parentHashesValid() const { return parentHashesValid(allNodeHashes()); }

// Each non-blank parent must be vouched for by exactly one node below it, whose stored hash
// matches the one computed over the opposite child.
bool RatchetTree::parentHashesValid(const std::vector<Bytes>& nodeHashes) const {
  for (uint32_t p = 1; p < mNodes.size(); p += 2) {
    const ParentNode* pn = parent(p);
    if (!pn) continue;
    int chains = 0;
    for (uint32_t c : {tm::left(p), tm::right(p)}) {
      uint32_t s = c == tm::left(p) ? tm::right(p) : tm::left(p);
      Bytes ph = parentHashOf(p, s, &nodeHashes);
      // P's unmerged leaves below C, as node indexes.
      std::set<uint32_t> unmergedBelow;
      for (uint32_t u : pn->unmergedLeaves)
        if (u < mLeafCount && tm::inSubtree(tm::nodeOfLeaf(u), c)) unmergedBelow.insert(tm::nodeOfLeaf(u));
      auto res = resolution(c);
      for (uint32_t d : res) {
        const Node* dn = node(d);
        const Bytes* field = nullptr;
        if (dn->isLeaf()) {
          // A leaf takes part only if its source is Commit; other leaves are skipped as
          // candidates.
          if (dn->leaf().source == LeafNodeSource::Commit) field = &dn->leaf().parentHash;
        } else {
          field = &dn->parent().parentHash;
        }
        if (!field || *field != ph) continue;
        std::set<uint32_t> rest(res.begin(), res.end());
        rest.erase(d);
        // Apart from the matching node, the resolution may hold just the leaves that joined under
        // p later. If node 1 is blank over leaves 0 and 1, and node 3 lists leaf 1 as unmerged, a
        // match at node 0 leaves node 2, which is what is expected.
        if (rest == unmergedBelow) ++chains;
      }
    }
    if (chains != 1) return false;
  }
  return true;
}

bool RatchetTree::unmergedLeavesValid() const {
  for (uint32_t p = 1; p < mNodes.size(); p += 2) {
    const ParentNode* pn = parent(p);
    if (!pn) continue;
    // Strict ascending order is checked before the lists are used, but a list higher up may be
    // searched only after its own turn here.
    if (!std::is_sorted(pn->unmergedLeaves.begin(), pn->unmergedLeaves.end()) ||
        std::adjacent_find(pn->unmergedLeaves.begin(), pn->unmergedLeaves.end()) != pn->unmergedLeaves.end())
      return false;
    for (uint32_t u : pn->unmergedLeaves) {
      if (u >= mLeafCount || !leafOccupied(u)) return false;
      uint32_t un = tm::nodeOfLeaf(u);
      if (!tm::inSubtree(un, p)) return false;
      // Every non-blank node between the leaf and p lists the leaf too.
      for (uint32_t q : tm::directPath(un, mLeafCount)) {
        if (q == p) break;
        const ParentNode* qn = parent(q);
        if (qn && !std::binary_search(qn->unmergedLeaves.begin(), qn->unmergedLeaves.end(), u)) return false;
      }
    }
  }
  return true;
}

// Leaves and parents share one set of encryption keys, so a leaf key reused in a parent is caught
// too.
bool RatchetTree::keysUnique() const {
  std::set<Bytes> encryption, signature;
  for (const auto& n : mNodes) {
    if (!n) continue;
    if (!encryption.insert(n->encryptionKey()).second) return false;
    if (n->isLeaf() && !signature.insert(n->leaf().signatureKey).second) return false;
  }
  return true;
}

}  // namespace mls
