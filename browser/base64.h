// Base64 (RFC 4648, standard alphabet with padding) decoding of the protocol's binary fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace browser {

// The bytes, or nullopt for text that is not padded Base64 (white space is not allowed).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace browser
