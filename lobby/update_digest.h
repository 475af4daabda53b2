// Digest texts of the self-update: the SHA-256 of an installer as 64 lower-case hex characters,
// which also names its download path.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Exactly 64 characters from "0123456789abcdef"; upper-case hex is refused.
bool isLowerHexSha256(std::string_view text);

// SHA-256 of the bytes as 64 lower-case hex characters; empty when the digest fails.
std::string sha256Hex(std::string_view bytes);

}  // namespace app
