// The request and reply frames of the library's JSON interface: parsing with a nesting limit, the
// readers that fetch and check request members, lower-case hex for byte strings, and the compact
// reply writer. Every check failure throws std::invalid_argument with the failure code.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ivra::e2ee {

using Json = nlohmann::json;

inline constexpr int kMaxRequestDepth = 16;
inline constexpr size_t kMaxIdLength = 128;
inline constexpr size_t kMaxHexLength = 0x400000;  // characters; 2 MiB of bytes

// Parses one request document; nothing may follow it, no comments, nesting at most 16 ("depth").
Json parseRequest(std::string_view text);
// The JSON library ends its input at a NUL byte; JSON text never holds one unescaped, so a NUL
// anywhere is a syntax error (and nothing can hide behind one).
void refuseNulBytes(std::string_view text);

// Member readers. A missing member, or a request that is not an object, fails with the JSON
// library's own error.
std::string readText(const Json& request, const char* name);
uint32_t readU32(const Json& request, const char* name);
std::vector<std::string> readTextArray(const Json& request, const char* name);
// "id": 1..128 bytes without NUL, else "id".
std::string readIdField(const Json& request);
// Lower-case hex of even length up to 0x400000 characters, else "hex". "" gives no bytes.
std::vector<uint8_t> readHexField(const Json& request, const char* name);

std::string toHex(const uint8_t* data, size_t size);
template <typename Bytes>
std::string toHex(const Bytes& bytes) {
  return toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Compact, keys in byte order, UTF-8 unescaped and checked: a text that is not valid UTF-8 fails.
// The text grows in a buffer that is wiped whenever it moves.
std::string writeReply(const Json& reply);

// Overwrites every text held in a JSON value (values and their copies in memory, not keys).
void wipeJson(Json& value);
// Overwrites a text's characters.
void wipeText(std::string& text);

// Wipes the bytes of a vector when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::vector<uint8_t>& bytes) : mBytes(bytes) {}
  ~WipeOnExit();
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::vector<uint8_t>& mBytes;
};

}  // namespace ivra::e2ee
