// Welcome: decoding, then a joiner whose key package the fuzzer may or may not name.
#include "mls/fuzz/fuzz_common.h"
#include "mls/src/group_state.h"
#include "mls/src/leaf_validation.h"

namespace {

struct Joiner {
  mls::KeyPackage kp;
  mls::crypto::EcKey initKey = mls::crypto::EcKey::generate();
  mls::crypto::EcKey leafKey = mls::crypto::EcKey::generate();
  mls::crypto::EcKey signatureKey = mls::crypto::EcKey::generate();
  Joiner() {
    kp.initKey = initKey.publicKey();
    kp.leafNode.encryptionKey = leafKey.publicKey();
    kp.leafNode.signatureKey = signatureKey.publicKey();
    kp.leafNode.credential.identity = mls::toBytes("joiner");
    kp.leafNode.capabilities = mls::ownCapabilities();
    kp.leafNode.lifetime = {0, UINT64_MAX};
    kp.leafNode.signature = mls::signWithLabel(signatureKey, "LeafNodeTBS", mls::leafNodeTbs(kp.leafNode, {}, 0));
    kp.signature = mls::signWithLabel(signatureKey, "KeyPackageTBS", mls::keyPackageTbs(kp));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Joiner joiner;
  mls::fuzz::withDecoded<mls::Welcome>(data, size, [](const mls::Welcome& w) {
    mls::Welcome aimed = w;
    // Point the first entry at the joiner so decryption and the later checks are reached too.
    if (!aimed.secrets.empty()) aimed.secrets[0].newMember = mls::makeKeyPackageRef(mls::encodeObject(joiner.kp));
    mls::GroupState::join(aimed, joiner.kp, joiner.initKey, joiner.leafKey, joiner.signatureKey, nullptr, {});
  });
  return 0;
}
