// JSON object texts that carry a secret (a message text, a key, a token): written into one buffer
// reserved at its final size, so that no freed copy of the secret is left behind in a buffer that
// grew. The caller wipes the result once it is handed on.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace app {

// A string member (the value quoted and escaped as jsonQuote does) or, with raw, a ready members
// text such as "\"bold\":true", copied as it is.
struct SecretMember {
  std::string_view name;
  std::string_view value;
  bool raw = false;
};

std::string secretObject(std::initializer_list<SecretMember> members);

}  // namespace app
