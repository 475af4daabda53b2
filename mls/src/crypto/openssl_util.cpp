#include "mls/src/crypto/openssl_util.h"

#include <openssl/err.h>

#include <string>

#include "mls/errors.h"

namespace mls::crypto {

void throwOpenssl(const char* step) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text = std::string("cryptographic operation failed: ") + step;
  if (code) {
    const char* reason = ERR_reason_error_string(code);
    if (reason) text += std::string(" (") + reason + ")";
  }
  throw CryptoError(text);
}

}  // namespace mls::crypto
