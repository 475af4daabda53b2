// Text and encoding helpers. Portable: UTF-8 byte strings and UTF-16 in std::u16string.
// The Win32 forms over std::wstring (utf8ToWide, wideToUtf8, toLower) are in text_win32.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// UTF-8 to UTF-16: each byte of an invalid or overlong sequence, or of an encoded surrogate,
// becomes U+FFFD (the system converter's behaviour without flags).
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8: an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16 only when the whole text is valid UTF-8; nullopt otherwise.
std::optional<std::u16string> utf8ToUtf16Strict(std::string_view s);
// Writes one code point (at most U+10FFFF) as 1 to 4 UTF-8 bytes; returns how many.
size_t encodeUtf8(uint32_t cp, char* out);
// Appends one code point (at most U+10FFFF) as 1 to 4 UTF-8 bytes.
void appendUtf8(std::string& out, uint32_t cp);

// Number of bytes that are not continuation bytes: the code points of valid UTF-8.
size_t utf8Length(std::string_view s);

// Removes leading and trailing space, tab, CR and LF.
std::string trim(std::string_view s);

// A-Z to a-z, byte by byte; every other byte unchanged.
std::string toLowerAscii(std::string_view s);

// Language-neutral simple lower-casing of UTF-16 text (the Unicode case mapping).
std::u16string toLowerUtf16(std::u16string_view s);

std::string base64Encode(const void* data, size_t length);
inline std::string base64Encode(std::string_view bytes) { return base64Encode(bytes.data(), bytes.size()); }
// Strict reading of padded Base64 (RFC 4648, standard alphabet): the bytes, or nullopt for any
// other text — white space, a missing or misplaced "=", or unused bits that are not zero (so
// every byte string has exactly one accepted text). A refused text's partial bytes are wiped.
std::optional<std::string> base64Decode(std::string_view text);

// 32 lower-case hexadecimal digits from the system's cryptographic random source.
std::string randomHexId();

// Fills buf with bytes from the system's cryptographic random source; false on failure.
bool secureRandom(void* buf, size_t length);

}  // namespace app

namespace net {

// Keeps A-Z a-z 0-9 - . _ ~; every other byte becomes %XX with upper-case digits.
std::string percentEncode(std::string_view s);

}  // namespace net
