#include "base/secret_json.h"

#include <vector>

#include "base/json.h"
#include "base/secure_wipe.h"

namespace app {

std::string secretObject(std::initializer_list<SecretMember> members) {
  // Each quoted value is one temporary (jsonQuote writes it into a buffer of its final size),
  // wiped once it was copied into the result.
  std::vector<std::string> values;
  values.reserve(members.size());
  size_t length = 2;
  for (const SecretMember& m : members) {
    values.push_back(m.raw ? std::string() : jsonQuote(m.value));
    length += 1 + (m.raw ? m.value.size() : jsonQuote(m.name).size() + 1 + values.back().size());
  }
  std::string out;
  out.reserve(length);
  out.push_back('{');
  size_t i = 0;
  for (const SecretMember& m : members) {
    if (out.size() > 1) out.push_back(',');
    if (m.raw) {
      out += m.value;
    } else {
      out += jsonQuote(m.name);
      out.push_back(':');
      out += values[i];
    }
    secureWipe(values[i++]);
  }
  out.push_back('}');
  return out;
}

}  // namespace app
