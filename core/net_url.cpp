/*
 * Takes web addresses apart by hand and recognises IP literals. splitUrl cuts in a fixed order:
 * scheme, authority, user information, port, then fragment and query, each cut relying on the one
 * before. The same IPv6 check serves bracketed hosts there and isIpLiteral, while hostForHeader
 * puts back the brackets that splitting removed.
 */
#include "core/net_url.h"

#include "base/text.h"

namespace net {

namespace {

bool isIpv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    // At most three digits are read, so v stays below 1000; in "1234" the '4' is left over and
    // fails as a missing dot or as trailing text.
    unsigned v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + unsigned(s[i++] - '0');
    if (i == start || v > 255) return false;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isIpv6(std::string_view s) {
  // Groups of up to four hex digits separated by ':', at most one "::", optionally ending in IPv4.
  if (s.size() < 2) return false;
  int groups = 0;
  bool gap = false;
  size_t i = 0;
  // A leading "::" is consumed here because the loop expects each round to begin with a hex digit.
  if (s.substr(0, 2) == "::") {
    gap = true;
    i = 2;
  } else if (s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && isHex(s[i]) && i - start < 4) ++i;
    if (i < s.size() && s[i] == '.') {  // trailing dotted IPv4 takes two groups
      if (!isIpv4(s.substr(start))) return false;
      groups += 2;
      i = s.size();
      break;
    }
    if (i == start) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (gap) return false;
      gap = true;
      ++i;
    } else if (i == s.size()) {
      return false;  // a single trailing ':'
    }
  }
  // "::" has to stand for at least one group, hence at most 7 beside it; without it all 8 must be
  // written.
  return gap ? groups <= 7 : groups == 8;
}

}  // namespace

bool isIpLiteral(std::string_view host) { return isIpv4(host) || isIpv6(host); }

std::string hostForHeader(std::string_view host) {
  std::string out;
  bool v6 = host.find(':') != std::string_view::npos;
  out.reserve(host.size() + 2);
  if (v6) out.push_back('[');
  out.append(host);
  if (v6) out.push_back(']');
  return out;
}

bool splitUrl(std::string_view url, UrlParts& out, size_t maxPath, size_t maxQuery) {
  // Reset first, so after a failure out holds defaults or a partial result, not the caller's
  // earlier values.
  out = UrlParts{};
  size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  std::string scheme = app::toLowerAscii(url.substr(0, colon));
  if (scheme == "https") {
    out.https = true;
    out.port = 443;
  } else if (scheme == "http") {
    out.port = 80;
  } else {
    return false;
  }
  std::string_view rest = url.substr(colon + 3);
  size_t authEnd = rest.find_first_of("/?#");
  std::string_view auth = rest.substr(0, authEnd);
  std::string_view tail = authEnd == std::string_view::npos ? std::string_view() : rest.substr(authEnd);
  // User information goes before the port is sought, so in "u:p@h:81" only the last colon counts.
  // The last '@' is taken.
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) auth = auth.substr(at + 1);

  std::string_view portText;
  if (!auth.empty() && auth[0] == '[') {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return false;
    out.host = std::string(auth.substr(1, close - 1));
    if (!isIpv6(out.host)) return false;
    std::string_view after = auth.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
    }
  } else {
    size_t c = auth.rfind(':');
    if (c != std::string_view::npos) {
      portText = auth.substr(c + 1);
      auth = auth.substr(0, c);
    }
    if (auth.find_first_of("[]") != std::string_view::npos) return false;
    out.host = std::string(auth);
  }
  if (out.host.size() > 255) return false;
  // An empty port, as in "h:", keeps the scheme's default.
  if (!portText.empty()) {
    // Five digits give at most 99999, which cannot overflow p; the range check below then rejects
    // values such as 70000.
    if (portText.size() > 5) return false;
    unsigned p = 0;
    for (char ch : portText) {
      if (ch < '0' || ch > '9') return false;
      p = p * 10 + unsigned(ch - '0');
    }
    if (p == 0 || p > 65535) return false;
    out.port = uint16_t(p);
  }

  // The fragment is cut before '?' is sought: "/a#b?c" has path "/a" and no query.
  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  size_t q = tail.find('?');
  out.path = std::string(tail.substr(0, q));
  if (q != std::string_view::npos) out.query = std::string(tail.substr(q));
  return out.path.size() <= maxPath && out.query.size() <= maxQuery;
}

}  // namespace net
