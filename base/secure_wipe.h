// Overwriting secrets before their memory is released.
#pragma once

#include <cstddef>
#include <string>

namespace app {

void secureWipe(void* data, size_t length);

// Zeroes the characters and empties the string.
template <typename Ch>
void secureWipe(std::basic_string<Ch>& s) {
  if (!s.empty()) secureWipe(s.data(), s.size() * sizeof(Ch));
  s.clear();
}

}  // namespace app
