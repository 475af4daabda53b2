// The conversions, checks and wipes every part of the private chat uses: hex and canonical Base64
// between the engine and the relay, identifiers, digests, the device id and the security code,
// media type and recording checks, and small JSON text builders. Helpers throw std::runtime_error
// with the texts the chat reports; predicates return false instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/secret_json.h"
#include "core/device_identity.h"

namespace app {

inline constexpr size_t kPrivateChunkBytes = 524288;

// Exactly n characters, all from "0123456789abcdef".
bool isLowerHex(std::string_view text, size_t n);
// Lower-case hex (even length, 1..4194304 characters) to Base64; else "Private packet rejected".
std::string hexToBase64(std::string_view hex);
// Canonical padded Base64 (1..3145728 characters, at least one byte) to lower-case hex; any other
// text, also one whose unused bits are set, gives "Private packet rejected".
std::string base64ToHex(std::string_view base64);
// Canonical Base64 of exactly n bytes; else "Private blob rejected".
std::string base64DecodeExact(std::string_view base64, size_t n);
// Strict reading of canonical padded Base64; false for anything else.
bool base64DecodeCanonical(std::string_view base64, std::string& out);

// A random version-4 UUID in lower case; "Private randomness unavailable" when randomness fails.
std::string newUuid();
// 36 characters, "-" at 8, 13, 18 and 23, lower-case hex elsewhere.
bool isUuid(std::string_view text);

// SHA-256 as 64 lower-case hex digits (app::sha256Hex of core gives empty on failure); this one
// throws "Private digest unavailable".
std::string privateSha256Hex(std::string_view bytes);
// The relay's device id of a session and its identity key.
std::string mlsDeviceId(std::string_view sessionId, std::string_view publicKeyHex);
// The code the participants compare: eight upper-case groups of four hex digits derived from the
// context id and the engine's authenticator; "Private verification unavailable" for a bad one.
std::string securityCode(std::string_view contextId, const JsonValue& info);

bool isImageMime(std::string_view mime);
// Received private pictures held in memory (data-URL lengths plus four bytes a decoded pixel)
// stay within 32 MiB with one more picture of newBytes (counted twice, and one chunk spare).
inline constexpr size_t kPrivatePictureBudget = 33554432;
bool privatePictureFits(size_t heldBytes, size_t newBytes);
// An MP4 with "ftyp" at offset 4, or AAC made of whole ADTS frames.
bool isAudioPayload(std::string_view mime, std::string_view bytes);

// An integral number member within lo..hi; else "Private integer rejected".
int intField(const JsonValue& object, std::string_view member, int lo, int hi);
// ["a","b"] with each text JSON-quoted.
std::string jsonStringArray(const std::vector<std::string>& texts);
// Inserts "," and the members before the object text's closing brace.
std::string appendJsonMembers(std::string_view objectText, std::string_view members);
// Zeroes the bytes, then empties the string.
void wipeString(std::string& s);

}  // namespace app
