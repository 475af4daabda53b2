// The request and reply frames of the library's JSON interface: parsing with a nesting limit, the
// readers that fetch and check request members (byte strings as lower-case hex), and the compact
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
// Packets made from the largest plaintext carry the message framing on top of its 2 MiB; what one
// member can seal, every other member can open.
inline constexpr size_t kMaxPacketBytes = kMaxHexLength / 2 + 4096;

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
// Lower-case hex of even length up to 0x400000 characters (or of at most maxBytes bytes), else
// "hex". "" gives no bytes.
std::vector<uint8_t> readHexField(const Json& request, const char* name);
std::vector<uint8_t> readHexField(const Json& request, const char* name, size_t maxBytes);

// Compact, keys in byte order, UTF-8 unescaped and checked: a text that is not valid UTF-8 fails.
// The text grows in a buffer that is wiped whenever it moves.
std::string writeReply(const Json& reply);

// Overwrites every text held in a JSON value in place (values, not keys); their lengths stay.
void wipeJson(Json& value);

}  // namespace ivra::e2ee
