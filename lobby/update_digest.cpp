/*
 * Produces SHA-256 digests as text and checks such texts; a successful sha256Hex result passes
 * isLowerHexSha256, while the empty text of a failed digest does not.
 */
#include "lobby/update_digest.h"

#include <openssl/evp.h>

namespace app {

bool isLowerHexSha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  // High half first: byte 0xAF becomes 'a', then 'f'.
  for (unsigned i = 0; i < 32; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace app
