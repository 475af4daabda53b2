// Digest texts of the self-update: the SHA-256 of an installer as 64 lower-case hex characters,
// which also names its download path. app::sha256Hex (SHA-256 as such a text, empty when the
// digest fails) comes from the core.
#pragma once

#include <string_view>

#include "core/device_identity.h"

namespace app {

// Exactly 64 characters from "0123456789abcdef"; upper-case hex is refused.
bool isLowerHexSha256(std::string_view text);

}  // namespace app
