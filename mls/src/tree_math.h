// Index arithmetic of the array form of a complete binary tree: leaves at even indexes, parents at
// odd ones. Leaf counts are powers of two; indexes are 32-bit node indexes.
#pragma once

#include <cstdint>
#include <vector>

namespace mls::tree_math {

// Largest leaf count the library handles (keeps node indexes inside 32 bits).
inline constexpr uint32_t kMaxLeaves = uint32_t(1) << 30;

inline uint32_t nodeOfLeaf(uint32_t leaf) { return leaf * 2; }
inline uint32_t leafOfNode(uint32_t node) { return node / 2; }
inline bool isLeaf(uint32_t node) { return (node & 1) == 0; }

uint32_t log2(uint32_t x);
uint32_t level(uint32_t node);
uint32_t nodeWidth(uint32_t leaves);  // 2n - 1
uint32_t root(uint32_t leaves);
uint32_t left(uint32_t node);                      // node must be a parent
uint32_t right(uint32_t node);                     // node must be a parent
uint32_t parent(uint32_t node, uint32_t leaves);   // node must not be the root
uint32_t sibling(uint32_t node, uint32_t leaves);  // node must not be the root
// Parents from the node's parent up to the root.
std::vector<uint32_t> directPath(uint32_t node, uint32_t leaves);
// True when node is in the subtree headed by ancestor (node itself included).
bool inSubtree(uint32_t node, uint32_t ancestor);
// Lowest node whose subtree holds both nodes.
uint32_t commonAncestor(uint32_t a, uint32_t b);

}  // namespace mls::tree_math
