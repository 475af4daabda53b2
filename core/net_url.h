// Splitting http and https addresses into scheme, host, port, path and query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

struct UrlParts {
  bool https = false;
  std::string host;   // an IPv6 literal without its brackets
  uint16_t port = 0;  // the scheme's default when the address names none
  std::string path;   // from the first '/' up to '?' or '#'; may be empty
  std::string query;  // from '?' up to '#', the '?' included; may be empty
};

// Splits "http://" or "https://" (scheme in any letter case) addresses; user information is skipped
// and a fragment dropped. False for any other scheme, a bad port or bracket, a host longer than 255
// bytes, or a path or query longer than the given limits.
bool splitUrl(std::string_view url, UrlParts& out, size_t maxPath, size_t maxQuery);

// True for host names that are IPv4 or IPv6 address literals (without brackets).
bool isIpLiteral(std::string_view host);

// The host as written in a Host header or an address: IPv6 literals in brackets.
std::string hostForHeader(std::string_view host);

}  // namespace net
