// One ICE candidate in its SDP attribute form ("candidate:..."), with the fields the agent needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rtc/address.h"

namespace rtc {

class Candidate {
 public:
  enum class Type { Unknown, Host, ServerReflexive, PeerReflexive, Relayed };
  enum class Transport { Udp, Tcp, Unknown };

  Candidate() = default;
  // Parses the text (an "a=" prefix and a trailing CR/LF are dropped). Throws std::invalid_argument
  // when it is not a candidate attribute.
  explicit Candidate(std::string candidate, std::string mid = "");

  // Text form without "a=", e.g. "candidate:1 1 UDP 2122252543 127.0.0.1 5000 typ host".
  std::string candidate() const { return text_; }
  std::string mid() const { return mid_; }
  void setMid(std::string mid) { mid_ = std::move(mid); }

  std::string foundation() const { return foundation_; }
  int component() const { return component_; }
  Transport transport() const { return transport_; }
  uint32_t priority() const { return priority_; }
  Type type() const { return type_; }
  std::string host() const { return host_; }  // IP text or a name such as an mDNS ".local" name
  uint16_t port() const { return port_; }
  // The numeric address; nullopt when the host is a name.
  std::optional<Address> address() const;

  static Candidate make(const std::string& foundation, int component, uint32_t priority, const Address& addr, Type type,
                        const std::optional<Address>& related, std::string mid);
  static const char* typeName(Type t);

 private:
  std::string text_, mid_, foundation_, host_;
  int component_ = 1;
  Transport transport_ = Transport::Unknown;
  uint32_t priority_ = 0;
  Type type_ = Type::Unknown;
  uint16_t port_ = 0;
};

}  // namespace rtc
