/*
 * Tests the length first, so a text of another length skips the character scan.
 */
#include "update/update_digest.h"

#include "base/hex.h"

namespace app {

bool isLowerHexSha256(std::string_view text) { return text.size() == 64 && isHex(text, HexCase::Lower); }

}  // namespace app
