/*
 * Turns numeric address texts into SocketAddress values and back, and gives those values an order
 * and equality. Parsing picks the IPv4 or IPv6 reader by the presence of a colon, and the IPv6
 * reader hands a dotted ending to the IPv4 one. The bytes are kept in network order throughout, so
 * printing, comparing and copying into system structures need no byte swapping; the port alone is
 * kept in host order.
 */
#include "base/socket_address.h"

#include <cstdio>
#include <cstring>

namespace ivra {

std::string SocketAddress::ipString() const {
  char buf[64];
  if (family == 4) {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return buf;
  }
  if (family != 6) return "";
  // Plain form with the longest zero run compressed.
  uint16_t w[8];
  for (int i = 0; i < 8; ++i) w[i] = uint16_t(ip[2 * i] << 8 | ip[2 * i + 1]);
  int bestStart = -1, bestLen = 0;
  // Finds the longest run of zero groups. A single zero group is not compressed, and of two
  // equally long runs the first wins because the comparison is strict.
  for (int i = 0; i < 8;) {
    if (w[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && w[j] == 0) ++j;
    if (j - i > bestLen && j - i > 1) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      // Skips the rest of the run; the loop's own ++i takes the last step. For
      // 2001:db8:0:0:0:0:0:1 the run starts at 2 with length 5, so i goes to 6, then 7, and the
      // text is 2001:db8::1.
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", w[i]);
    out += buf;
  }
  return out;
}

std::string SocketAddress::toString() const {
  std::string out;
  if (family == 6) out += '[';
  out += ipString();
  if (family == 6) out += ']';
  out += ':';
  out += std::to_string(port);
  return out;
}

bool SocketAddress::operator==(const SocketAddress& o) const {
  if (family != o.family || port != o.port) return false;
  // An unset address is compared over all 16 bytes, as IPv6 is.
  size_t n = family == 4 ? 4 : 16;
  return std::memcmp(ip.data(), o.ip.data(), n) == 0;
}

// Sorts by family, then address, then port. As the bytes are in network order, memcmp gives
// numeric order.
bool SocketAddress::operator<(const SocketAddress& o) const {
  if (family != o.family) return family < o.family;
  int c = std::memcmp(ip.data(), o.ip.data(), family == 4 ? 4 : 16);
  if (c != 0) return c < 0;
  return port < o.port;
}

bool SocketAddress::isLoopback() const {
  if (family == 4) return ip[0] == 127;
  if (family == 6) {
    for (int i = 0; i < 15; ++i)
      if (ip[i]) return false;
    return ip[15] == 1;
  }
  return false;
}

// h has the first part in its top byte: 0x7F000001 gives 127.0.0.1.
SocketAddress SocketAddress::v4(uint32_t h, uint16_t port) {
  SocketAddress a;
  a.family = 4;
  a.ip[0] = uint8_t(h >> 24);
  a.ip[1] = uint8_t(h >> 16);
  a.ip[2] = uint8_t(h >> 8);
  a.ip[3] = uint8_t(h);
  a.port = port;
  return a;
}

static std::optional<SocketAddress> parseV4(std::string_view t, uint16_t port) {
  SocketAddress a;
  a.family = 4;
  a.port = port;
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
    unsigned v = 0;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      v = v * 10 + unsigned(t[i] - '0');
      // Checked after each digit, so v cannot overflow. Leading zeros stay decimal: 010 is 10.
      if (++digits > 3 || v > 255) return std::nullopt;
      ++i;
    }
    a.ip[part++] = uint8_t(v);
    if (part < 4) {
      if (i >= t.size() || t[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != t.size()) return std::nullopt;
  return a;
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static std::optional<SocketAddress> parseV6(std::string_view t, uint16_t port) {
  if (!t.empty() && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  size_t pct = t.find('%');  // zone index is dropped
  if (pct != std::string_view::npos) t = t.substr(0, pct);
  uint16_t head[8], tail[8];
  int nh = 0, nt = 0;
  bool gap = false;
  size_t i = 0;
  if (t.substr(0, 2) == "::") {
    gap = true;
    i = 2;
  }
  while (i < t.size()) {
    size_t start = i;
    unsigned v = 0;
    int digits = 0;
    while (i < t.size() && hexValue(t[i]) >= 0) {
      v = v * 16 + unsigned(hexValue(t[i]));
      if (++digits > 4) return std::nullopt;
      ++i;
    }
    if (i < t.size() && t[i] == '.') {  // a dotted IPv4 address ends the text and fills two groups
      auto v4 = parseV4(t.substr(start), 0);
      if (!v4) return std::nullopt;
      uint16_t* groups = gap ? tail : head;
      int& n = gap ? nt : nh;
      // Two groups are added at once, so at most six may be there already.
      if (n > 6) return std::nullopt;
      groups[n++] = uint16_t(v4->ip[0] << 8 | v4->ip[1]);
      groups[n++] = uint16_t(v4->ip[2] << 8 | v4->ip[3]);
      break;
    }
    if (digits == 0) return std::nullopt;
    if (gap) {
      if (nt >= 8) return std::nullopt;
      tail[nt++] = uint16_t(v);
    } else {
      if (nh >= 8) return std::nullopt;
      head[nh++] = uint16_t(v);
    }
    if (i == t.size()) break;
    if (t[i] != ':') return std::nullopt;
    ++i;
    if (i < t.size() && t[i] == ':') {
      if (gap) return std::nullopt;
      gap = true;
      // A text may end right after the ::, as in fe80::, but not after a single colon.
      ++i;
    } else if (i == t.size()) {
      return std::nullopt;
    }
  }
  // Without a gap there must be exactly 8 groups; with one at most 7, so that the :: stands for at
  // least one zero group.
  if (nh + nt > 8 || (!gap && nh != 8) || (gap && nh + nt == 8)) return std::nullopt;
  SocketAddress a;
  a.family = 6;
  a.port = port;
  for (int k = 0; k < nh; ++k) {
    a.ip[2 * k] = uint8_t(head[k] >> 8);
    a.ip[2 * k + 1] = uint8_t(head[k]);
  }
  for (int k = 0; k < nt; ++k) {
    // Aligns tail to the end: a single group lands at 7. The bytes between head and tail keep
    // their initial zeros.
    int pos = 8 - nt + k;
    a.ip[2 * pos] = uint8_t(tail[k] >> 8);
    a.ip[2 * pos + 1] = uint8_t(tail[k]);
  }
  return a;
}

std::optional<SocketAddress> SocketAddress::parseIp(std::string_view text, uint16_t port) {
  if (text.find(':') != std::string_view::npos) return parseV6(text, port);
  return parseV4(text, port);
}

}  // namespace ivra
