// KeyPackage: decoding, then every check a member makes before adding it.
#include "mls/fuzz/fuzz_common.h"
#include "mls/src/leaf_validation.h"
#include "mls/src/suite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mls::fuzz::withDecoded<mls::KeyPackage>(data, size, [](const mls::KeyPackage& kp) {
    mls::validateKeyPackage(kp, nullptr, nullptr);
    (void)mls::makeKeyPackageRef(mls::encodeObject(kp));
  });
  return 0;
}
