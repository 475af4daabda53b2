/*
 * Fills a buffer from the system's preferred random generator.
 */
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstdint>

#include "base/text.h"

namespace app {

bool secureRandom(void* buf, size_t length) {
  auto* p = static_cast<UCHAR*>(buf);
  while (length > 0) {
    // The call takes a ULONG count, so a longer buffer is filled in several calls.
    ULONG chunk = length > ULONG_MAX ? ULONG_MAX : ULONG(length);
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += chunk;
    length -= chunk;
  }
  return true;
}

}  // namespace app
