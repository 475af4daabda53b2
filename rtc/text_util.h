// Small text helpers for the SDP, candidate and HTTP parsers: no exceptions, no overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtc {

// Splits at runs of spaces and tabs.
std::vector<std::string_view> splitWords(std::string_view s);
// Decimal digits only, value at most max.
std::optional<uint64_t> parseUnsigned(std::string_view s, uint64_t max);
std::string asciiLower(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool iequals(std::string_view a, std::string_view b);
std::string_view trimView(std::string_view s);
std::string randomString(size_t n);  // letters and digits from the cryptographic random source

}  // namespace rtc
