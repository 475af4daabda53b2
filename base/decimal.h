// Decimal integers read the way the C library's conversions read them (leading white space, an
// optional sign, the leading digits; no digits give 0), without undefined behaviour: values beyond
// the target range saturate, as strtol does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

// atoi/strtol/wcstol semantics over a 32-bit result.
int readDecimalInt(std::string_view s);
int readDecimalInt(std::u16string_view s);
// strtoll semantics over a 64-bit result.
int64_t readDecimalInt64(std::string_view s);

// One scanf-style decimal field at pos: white space skipped, optional sign, at least one digit
// required. On success returns the value (saturated to the 64-bit range, *overflow set when it
// did) and moves pos behind the digits; otherwise pos is left as it was.
std::optional<int64_t> scanDecimal(std::string_view s, size_t& pos, bool* overflow = nullptr);

}  // namespace app
