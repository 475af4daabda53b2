// STUN messages (RFC 8489) with the TURN (RFC 8656) and ICE (RFC 8445) attributes the agent uses.
// Parsing treats input as hostile: every length is checked against the datagram.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtc/address.h"
#include "rtc/byte_io.h"

namespace rtc::stun {

constexpr uint32_t kMagicCookie = 0x2112A442;

enum Method : uint16_t {
  kBinding = 0x001,
  kAllocate = 0x003,
  kRefresh = 0x004,
  kSend = 0x006,
  kData = 0x007,
  kCreatePermission = 0x008,
  kChannelBind = 0x009,
};
enum Class : uint16_t { kRequest = 0, kIndication = 1, kSuccess = 2, kError = 3 };

enum Attr : uint16_t {
  kMappedAddress = 0x0001,
  kUsername = 0x0006,
  kMessageIntegrity = 0x0008,
  kErrorCode = 0x0009,
  kUnknownAttributes = 0x000A,
  kChannelNumber = 0x000C,
  kLifetime = 0x000D,
  kXorPeerAddress = 0x0012,
  kDataAttr = 0x0013,
  kRealm = 0x0014,
  kNonce = 0x0015,
  kXorRelayedAddress = 0x0016,
  kRequestedAddressFamily = 0x0017,
  kRequestedTransport = 0x0019,
  kXorMappedAddress = 0x0020,
  kPriority = 0x0024,
  kUseCandidate = 0x0025,
  kSoftware = 0x8022,
  kFingerprint = 0x8028,
  kIceControlled = 0x8029,
  kIceControlling = 0x802A,
};

using TransactionId = std::array<uint8_t, 12>;

struct Attribute {
  uint16_t type = 0;
  size_t offset = 0;  // offset of the value inside the message
  uint16_t length = 0;
};

struct Message {
  uint16_t method = 0;
  uint16_t cls = 0;
  TransactionId tid{};
  std::vector<Attribute> attrs;   // in wire order, up to (not past) FINGERPRINT
  const uint8_t* data = nullptr;  // the parsed datagram (not owned)
  size_t size = 0;
  long integrityIndex = -1;  // index in attrs of MESSAGE-INTEGRITY
  long fingerprintIndex = -1;

  const Attribute* find(uint16_t type) const;
  std::optional<std::string> string(uint16_t type) const;
  std::optional<uint32_t> u32(uint16_t type) const;
  std::optional<uint64_t> u64(uint16_t type) const;
  std::optional<Address> xorAddress(uint16_t type) const;
  std::optional<Address> plainAddress(uint16_t type) const;
  // Error class: code 300..699 from ERROR-CODE, 0 when absent or malformed.
  int errorCode() const;
  bool has(uint16_t type) const { return find(type) != nullptr; }
};

// True when the bytes look like a STUN message (first two bits 0, magic cookie, length fits).
bool looksLikeStun(const uint8_t* data, size_t size);

// Parses a whole datagram. Attributes after FINGERPRINT, and trailing bytes, make it invalid.
std::optional<Message> parse(const uint8_t* data, size_t size);

// MESSAGE-INTEGRITY (HMAC-SHA1) with the given key: the password for short-term credentials,
// MD5(user:realm:password) for long-term ones.
bool checkIntegrity(const Message& m, std::string_view key);
bool checkFingerprint(const Message& m);

std::string longTermKey(std::string_view user, std::string_view realm, std::string_view password);

class Builder {
 public:
  Builder(uint16_t method, uint16_t cls, const TransactionId& tid);
  Builder& add(uint16_t type, const void* value, size_t length);
  Builder& add(uint16_t type, std::string_view value) { return add(type, value.data(), value.size()); }
  Builder& addU32(uint16_t type, uint32_t v);
  Builder& addU64(uint16_t type, uint64_t v);
  Builder& addXorAddress(uint16_t type, const Address& a);
  Builder& addErrorCode(int code, std::string_view reason);
  // Appends MESSAGE-INTEGRITY when key is non-empty, then FINGERPRINT when asked.
  binary finish(std::string_view integrityKey, bool fingerprint);

 private:
  binary buf_;
};

TransactionId randomTransactionId();
uint16_t messageType(uint16_t method, uint16_t cls);

}  // namespace rtc::stun
