// Ratchet tree: decoding, the tree built from it, hashes, resolutions and every joiner check.
#include "mls/fuzz/fuzz_common.h"
#include "mls/src/ratchet_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mls::fuzz::withDecoded<mls::NodeList>(data, size, [](const mls::NodeList& nodes) {
    auto tree = mls::RatchetTree::fromNodes(nodes);
    // withDecoded has already checked the codec; this checks that building the tree and listing
    // its nodes again loses nothing.
    mls::fuzz::requireSame(mls::encodeObject(tree.toNodes()), mls::encodeObject(nodes));
    auto hashes = tree.allNodeHashes();
    // The root hash is reached in two ways, through treeHash() and through the list of all node
    // hashes, and both must agree.
    if (hashes.back().empty() || tree.treeHash() != hashes[tree.rootIndex()]) __builtin_trap();
    for (uint32_t i = 0; i < tree.width(); ++i) (void)tree.resolution(i);
    for (uint32_t leaf : tree.occupiedLeaves()) (void)tree.filteredDirectPath(leaf);
    (void)tree.parentHashesValid();
    (void)tree.unmergedLeavesValid();
    (void)tree.keysUnique();
  });
  return 0;
}
