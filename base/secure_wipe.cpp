#include "base/secure_wipe.h"

#include <openssl/crypto.h>

namespace app {

void secureWipe(void* data, size_t length) {
  if (data && length) OPENSSL_cleanse(data, length);
}

}  // namespace app
