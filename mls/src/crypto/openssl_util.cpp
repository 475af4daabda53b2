/*
 * Joins the failed step's name with OpenSSL's own reason, if it gives one, into the thrown
 * CryptoError's text.
 */
#include "mls/src/crypto/openssl_util.h"

#include <string>

#include "mls/errors.h"

namespace mls::crypto {

void throwOpenssl(const char* step) {
  std::string text = std::string("cryptographic operation failed: ") + step;
  std::string reason = ivra::opensslErrorText();
  if (!reason.empty()) text += " (" + reason + ")";
  throw CryptoError(text);
}

}  // namespace mls::crypto
