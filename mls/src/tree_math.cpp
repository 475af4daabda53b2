/*
 * Finds roots, children, parents and subtrees from the bits of a node index alone, with no stored
 * links. The number of trailing one bits is a node's level; the other functions set, flip or
 * compare bits around that position.
 */
#include "mls/src/tree_math.h"

#include "mls/errors.h"

namespace mls::tree_math {

uint32_t log2(uint32_t x) {
  if (x == 0) return 0;
  uint32_t k = 0;
  while ((x >> k) > 1) ++k;
  return k;
}

// Counts trailing one bits: node 3 (binary 011) is at level 2. The bound of 32 avoids an undefined
// shift.
uint32_t level(uint32_t node) {
  uint32_t k = 0;
  while (k < 32 && ((node >> k) & 1) == 1) ++k;
  return k;
}

uint32_t nodeWidth(uint32_t leaves) { return leaves == 0 ? 0 : 2 * (leaves - 1) + 1; }

uint32_t root(uint32_t leaves) {
  uint32_t w = nodeWidth(leaves);
  // Four leaves give width 7 and log2 2, so the root is 3.
  return (uint32_t(1) << log2(w)) - 1;
}

uint32_t left(uint32_t node) {
  uint32_t k = level(node);
  if (k == 0) throw StateError("a leaf has no children");
  return node ^ (uint32_t(1) << (k - 1));
}

uint32_t right(uint32_t node) {
  uint32_t k = level(node);
  if (k == 0) throw StateError("a leaf has no children");
  return node ^ (uint32_t(3) << (k - 1));
}

uint32_t parent(uint32_t node, uint32_t leaves) {
  if (node == root(leaves)) throw StateError("the root has no parent");
  uint32_t k = level(node);
  uint32_t b = (node >> (k + 1)) & 1;
  // Sets bit k and clears bit k + 1: node 5 has k = 1 and b = 1, giving 7 ^ 4 = 3.
  return (node | (uint32_t(1) << k)) ^ (b << (k + 1));
}

uint32_t sibling(uint32_t node, uint32_t leaves) {
  uint32_t p = parent(node, leaves);
  return node < p ? right(p) : left(p);
}

std::vector<uint32_t> directPath(uint32_t node, uint32_t leaves) {
  std::vector<uint32_t> out;
  uint32_t r = root(leaves);
  while (node != r) {
    node = parent(node, leaves);
    out.push_back(node);
  }
  return out;
}

bool inSubtree(uint32_t node, uint32_t ancestor) {
  uint32_t k = level(ancestor);
  // The subtree of a node at level k spans the indexes within 2^k - 1 of it.
  uint64_t span = (uint64_t(1) << k) - 1;
  return uint64_t(node) + span >= ancestor && uint64_t(node) <= uint64_t(ancestor) + span;
}

uint32_t commonAncestor(uint32_t a, uint32_t b) {
  uint32_t la = level(a) + 1, lb = level(b) + 1;
  if (la <= lb && (uint64_t(a) >> lb) == (uint64_t(b) >> lb)) return b;
  if (lb <= la && (uint64_t(a) >> la) == (uint64_t(b) >> la)) return a;
  uint64_t x = a, y = b;
  uint32_t k = 0;
  while (x != y) {
    x >>= 1;
    y >>= 1;
    ++k;
  }
  // Equal nodes returned above, so k is at least 1 here. Nodes 0 and 4 meet at k = 3 with x = 0,
  // giving 3.
  return uint32_t((x << k) + (uint64_t(1) << (k - 1)) - 1);
}

}  // namespace mls::tree_math
