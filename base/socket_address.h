// A UDP or TCP transport address (IPv4 or IPv6) as plain bytes, usable by portable code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ivra {

struct SocketAddress {
  uint8_t family = 0;            // 4 or 6; 0 = unset
  std::array<uint8_t, 16> ip{};  // first 4 bytes used for IPv4
  uint16_t port = 0;

  bool valid() const { return family == 4 || family == 6; }
  std::string ipString() const;
  std::string toString() const;  // "1.2.3.4:5" or "[::1]:5"
  bool operator==(const SocketAddress& o) const;
  bool operator!=(const SocketAddress& o) const { return !(*this == o); }
  bool operator<(const SocketAddress& o) const;
  bool isLoopback() const;

  static SocketAddress v4(uint32_t hostOrderIp, uint16_t port);
  // Parses a numeric IPv4 or IPv6 text (no host names): IPv6 may be in brackets, end in a dotted
  // IPv4 address and carry a zone index, which is dropped. nullopt for anything else.
  static std::optional<SocketAddress> parseIp(std::string_view text, uint16_t port = 0);
};

}  // namespace ivra
