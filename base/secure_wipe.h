// Overwriting secrets before their memory is released: the one wipe of the project (over
// OPENSSL_cleanse, whose stores the compiler cannot drop), its forms for strings and byte vectors,
// growth of a string that leaves no copy behind, and a guard that wipes a byte vector when its
// scope ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

void secureWipe(void* data, size_t length);

// Zeroes the whole buffer, up to its capacity (a shorter later value would otherwise leave an
// older one's tail there), and empties the string. The buffer is kept.
template <typename Ch>
void secureWipe(std::basic_string<Ch>& s) {
  s.resize(s.capacity());  // within the capacity: never reallocates
  secureWipe(s.data(), s.size() * sizeof(Ch));
  s.clear();
}

// Resizes a string that holds (or is filling with) a secret. Growing past its capacity moves the
// characters into a new buffer of at least twice the size and wipes the old one before it goes:
// a plain resize or append would release the old buffer with the secret still in it.
void resizeWiped(std::string& s, size_t size);
// Appends to such a string the same way.
void appendWiped(std::string& s, std::string_view more);

// The same for a byte vector: zeroed up to its capacity, then emptied.
void secureWipe(std::vector<uint8_t>& bytes);

// Wipes a byte vector when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::vector<uint8_t>& bytes) : mBytes(bytes) {}
  ~WipeOnExit() { secureWipe(mBytes); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::vector<uint8_t>& mBytes;
};

}  // namespace app
