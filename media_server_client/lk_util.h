// Small helpers of the media-server client: clock, random identifiers, the signalling URL and the
// expiry encoded in TURN user names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lk {

// Wall-clock milliseconds since 1970.
int64_t nowMs();
// n characters of 0-9a-f from a process-wide generator.
std::string randomHex(size_t n);
// A random 32-bit value that is never 0.
uint32_t randomNonZero();
// Keeps A-Z a-z 0-9 - . _ ~; every other byte as %XX (upper-case hex).
std::string urlEncode(std::string_view text);
// The signalling address: base URL with "/rtc", the access token and the client's parameters.
// Holds the token: never log it.
std::string signallingUrl(std::string_view serverUrl, std::string_view token, bool autoSubscribe);
// Ten decimal digits as seconds, in milliseconds; 0 for anything else.
int64_t tenDigitSecondsMs(std::string_view text);
// Expiry of TURN credentials from the user name ("<seconds>:<name>" or the base62 form); 0 = none.
int64_t turnCredentialExpiry(std::string_view username);
// Removes an access token from a text before it goes into a log.
std::string redactToken(std::string text);

}  // namespace lk
