// GroupInfo: decoding, the ratchet_tree extension it may carry and the signature over it.
#include "mls/fuzz/fuzz_common.h"
#include "mls/src/group_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mls::fuzz::withDecoded<mls::GroupInfo>(data, size, [](const mls::GroupInfo& gi) {
    (void)mls::extensionTypesUnique(gi.extensions);
    const mls::Extension* rt = mls::findExtension(gi.extensions, mls::extension_type::kRatchetTree);
    if (!rt) return;
    // The tree extension is decoded apart from the GroupInfo around it, so bad bytes there throw a
    // library error that withDecoded swallows.
    auto tree = mls::RatchetTree::fromNodes(mls::decodeObject<mls::NodeList>(rt->data));
    // The signer index comes straight from the input; when leaf() gives null, only the signature
    // check is skipped.
    if (const mls::LeafNode* signer = tree.leaf(gi.signer))
      (void)mls::groupInfoSignatureValid(gi, signer->signatureKey);
    if (tree.treeHash() == gi.groupContext.treeHash) (void)tree.parentHashesValid();
  });
  return 0;
}
