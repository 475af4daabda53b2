// Hexadecimal text of bytes: the lower-case form, its strict reading, and the colon-separated
// upper-case form of certificate fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Two lower-case hexadecimal digits per byte.
std::string lowerHex(const void* data, size_t length);
inline std::string lowerHex(std::string_view bytes) { return lowerHex(bytes.data(), bytes.size()); }
inline std::string lowerHex(std::span<const uint8_t> bytes) { return lowerHex(bytes.data(), bytes.size()); }

// "AB:CD:EF": two upper-case digits per byte, separated by colons (SDP and TLS fingerprints).
std::string colonUpperHex(const void* data, size_t length);

// The digit of the low four bits of a value.
inline char lowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 15]; }
inline char upperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

enum class HexCase { Any, Lower };

// An even number of hexadecimal digits (only 0-9 a-f for HexCase::Lower); true for "".
bool isHex(std::string_view text, HexCase digits = HexCase::Any);

// The bytes of a hexadecimal text; nullopt for an odd length or any character that is not a digit
// of the case given. Checked before anything is decoded, so a refused text leaves no partial copy.
std::optional<std::vector<uint8_t>> decodeHex(std::string_view text, HexCase digits = HexCase::Any);

}  // namespace app
