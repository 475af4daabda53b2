#include "base/secure_wipe.h"

#include <openssl/crypto.h>

namespace app {

void secureWipe(void* data, size_t length) {
  if (data && length) OPENSSL_cleanse(data, length);
}

void secureWipe(std::vector<uint8_t>& bytes) {
  bytes.resize(bytes.capacity());  // within the capacity: never reallocates
  secureWipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace app
