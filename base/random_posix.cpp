/*
 * Fills a buffer with the kernel's random bytes, looping over short reads.
 */
#include "base/text.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace app {

bool secureRandom(void* buf, size_t length) {
  auto* p = static_cast<uint8_t*>(buf);
  while (length > 0) {
    ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      // A signal came before any byte was delivered, so retry.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= size_t(n);
  }
  return true;
}

}  // namespace app
