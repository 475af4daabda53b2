/*
 * Wipes secrets in place through OPENSSL_cleanse, and lets a string grow only by way of a fresh
 * buffer, the old one being wiped before its release.
 */
#include "base/secure_wipe.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace app {

void secureWipe(void* data, size_t length) {
  if (data && length) OPENSSL_cleanse(data, length);
}

void resizeWiped(std::string& s, size_t size) {
  if (size <= s.capacity()) {
    s.resize(size);
    return;
  }
  // reserve comes before assign, so bigger itself never reallocates while it holds the secret.
  std::string bigger;
  bigger.reserve(std::max(size, 2 * s.capacity()));
  bigger.assign(s);
  bigger.resize(size);
  secureWipe(s);
  s.swap(bigger);  // the wiped old buffer goes with bigger
}

// more must not view s itself: growth wipes and frees those characters before they are copied.
void appendWiped(std::string& s, std::string_view more) {
  const size_t old = s.size();
  resizeWiped(s, old + more.size());
  if (!more.empty()) std::memcpy(s.data() + old, more.data(), more.size());
}

void secureWipe(std::vector<uint8_t>& bytes) {
  bytes.resize(bytes.capacity());  // within the capacity: never reallocates
  secureWipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace app
