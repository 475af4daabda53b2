/*
 * Reads and writes STUN messages and checks their integrity and fingerprint. parse validates the
 * framing and records attribute offsets into the caller's buffer, which must therefore outlive the
 * Message; the getters then read through find. parse does not verify MESSAGE-INTEGRITY or
 * FINGERPRINT, so callers use checkIntegrity and checkFingerprint for that. In the other direction
 * a Builder appends attributes after the header, and finish, called last, adds the digests and the
 * final length.
 */
#include "rtc/stun.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include "base/crc32.h"

namespace rtc::stun {

namespace {
constexpr uint32_t kFingerprintXor = 0x5354554e;

uint16_t decodeMethod(uint16_t t) { return uint16_t((t & 0x000F) | ((t & 0x00E0) >> 1) | ((t & 0x3E00) >> 2)); }
uint16_t decodeClass(uint16_t t) { return uint16_t(((t & 0x0010) >> 4) | ((t & 0x0100) >> 7)); }
}  // namespace

// The two class bits sit at bits 4 and 8, between the method bits; decodeMethod and decodeClass
// undo this. Method 3 with class 3 gives 0x0003 | 0x0010 | 0x0100 = 0x0113.
uint16_t messageType(uint16_t method, uint16_t cls) {
  return uint16_t((method & 0x000F) | ((method & 0x0070) << 1) | ((method & 0x0F80) << 2) | ((cls & 1) << 4) |
                  ((cls & 2) << 7));
}

bool looksLikeStun(const uint8_t* data, size_t size) {
  // The two top bits of a STUN message are zero, which sets it apart from RTP on the same port.
  if (size < 20 || (data[0] & 0xC0) != 0) return false;
  if (rd32(data + 4) != kMagicCookie) return false;
  size_t len = rd16(data + 2);
  // The length excludes the 20-byte header and must match the datagram exactly, with no trailing
  // bytes.
  return (len & 3) == 0 && len + 20 == size;
}

std::optional<Message> parse(const uint8_t* data, size_t size) {
  if (!looksLikeStun(data, size)) return std::nullopt;
  Message m;
  uint16_t type = rd16(data);
  m.method = decodeMethod(type);
  m.cls = decodeClass(type);
  std::memcpy(m.tid.data(), data + 8, 12);
  m.data = data;
  m.size = size;
  size_t pos = 20;
  while (pos < size) {
    if (size - pos < 4) return std::nullopt;
    Attribute a;
    a.type = rd16(data + pos);
    a.length = rd16(data + pos + 2);
    a.offset = pos + 4;
    // Values are padded to 4 bytes but the length is stored unpadded: length 5 occupies 8, so pos
    // moves on by 12.
    size_t padded = (size_t(a.length) + 3) & ~size_t(3);
    if (padded > size - pos - 4) return std::nullopt;
    if (m.fingerprintIndex >= 0) return std::nullopt;  // nothing may follow FINGERPRINT
    if (a.type == kMessageIntegrity) {
      if (a.length != 20) return std::nullopt;
      // The first MESSAGE-INTEGRITY counts; find and checkIntegrity both work from this index.
      if (m.integrityIndex < 0) m.integrityIndex = long(m.attrs.size());
    } else if (a.type == kFingerprint) {
      if (a.length != 4) return std::nullopt;
      m.fingerprintIndex = long(m.attrs.size());
    }
    m.attrs.push_back(a);
    pos += 4 + padded;
  }
  return m;
}

const Attribute* Message::find(uint16_t type) const {
  for (size_t i = 0; i < attrs.size(); ++i) {
    // Attributes after MESSAGE-INTEGRITY (other than FINGERPRINT) are not protected: ignore them.
    if (integrityIndex >= 0 && long(i) > integrityIndex && attrs[i].type != kFingerprint) break;
    if (attrs[i].type == type) return &attrs[i];
  }
  return nullptr;
}

std::optional<std::string> Message::string(uint16_t type) const {
  auto a = find(type);
  if (!a) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data + a->offset), a->length);
}

std::optional<uint32_t> Message::u32(uint16_t type) const {
  auto a = find(type);
  // A wrong length is treated like a missing attribute.
  if (!a || a->length != 4) return std::nullopt;
  return rd32(data + a->offset);
}

std::optional<uint64_t> Message::u64(uint16_t type) const {
  auto a = find(type);
  if (!a || a->length != 8) return std::nullopt;
  return rd64(data + a->offset);
}

static std::optional<Address> readAddress(const Message& m, uint16_t type, bool xored) {
  auto a = m.find(type);
  if (!a || a->length < 4) return std::nullopt;
  const uint8_t* v = m.data + a->offset;
  uint8_t fam = v[1];
  Address out;
  out.port = rd16(v + 2);
  // The port is masked with the cookie's upper half, 0x2112: port 3478 (0x0D96) travels as 0x2C84.
  if (xored) out.port ^= uint16_t(kMagicCookie >> 16);
  if (fam == 1) {
    if (a->length != 8) return std::nullopt;
    out.family = 4;
    std::memcpy(out.ip.data(), v + 4, 4);
    if (xored)
      for (int i = 0; i < 4; ++i) out.ip[i] ^= uint8_t(kMagicCookie >> (24 - 8 * i));
  } else if (fam == 2) {
    if (a->length != 20) return std::nullopt;
    out.family = 6;
    std::memcpy(out.ip.data(), v + 4, 16);
    if (xored) {
      // The IPv6 mask is the cookie followed by the transaction id, 16 bytes in all.
      uint8_t pad[16];
      wr32(pad, kMagicCookie);
      std::memcpy(pad + 4, m.tid.data(), 12);
      for (int i = 0; i < 16; ++i) out.ip[i] ^= pad[i];
    }
  } else {
    return std::nullopt;
  }
  return out;
}

std::optional<Address> Message::xorAddress(uint16_t type) const { return readAddress(*this, type, true); }
std::optional<Address> Message::plainAddress(uint16_t type) const { return readAddress(*this, type, false); }

int Message::errorCode() const {
  auto a = find(kErrorCode);
  if (!a || a->length < 4) return 0;
  const uint8_t* v = data + a->offset;
  // The hundreds digit and the remainder are separate bytes: 4 and 1 make 401. A result of 0 means
  // absent or out of range.
  int code = (v[2] & 7) * 100 + v[3];
  return (code >= 300 && code <= 699) ? code : 0;
}

static void hmacSha1(std::string_view key, const uint8_t* data, size_t n, uint8_t out[20]) {
  unsigned len = 20;
  HMAC(EVP_sha1(), key.data(), int(key.size()), data, n, out, &len);
}

bool checkIntegrity(const Message& m, std::string_view key) {
  if (m.integrityIndex < 0) return false;
  const Attribute& a = m.attrs[size_t(m.integrityIndex)];
  size_t miStart = a.offset - 4;
  // The length field covers the message up to and including MESSAGE-INTEGRITY.
  binary copy(m.data, m.data + miStart);
  // 24 is the 4-byte attribute header plus the 20-byte MAC. If MESSAGE-INTEGRITY starts at byte
  // 56, the field becomes 60, whatever follows it. The change is made on a copy because the
  // received message must stay as it is.
  wr16(copy.data() + 2, uint16_t(miStart - 20 + 24));
  uint8_t mac[20];
  hmacSha1(key, copy.data(), copy.size(), mac);
  // Compares in constant time, so timing does not show how many bytes matched.
  return CRYPTO_memcmp(mac, m.data + a.offset, 20) == 0;
}

bool checkFingerprint(const Message& m) {
  if (m.fingerprintIndex < 0) return false;
  const Attribute& a = m.attrs[size_t(m.fingerprintIndex)];
  // The received length field can be used unchanged: parse makes sure FINGERPRINT is last, so the
  // field already counts it.
  uint32_t want = app::crc32(m.data, a.offset - 4) ^ kFingerprintXor;
  return rd32(m.data + a.offset) == want;
}

std::string longTermKey(std::string_view user, std::string_view realm, std::string_view password) {
  std::string s = std::string(user) + ":" + std::string(realm) + ":" + std::string(password);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
  // The key is the raw 16-byte digest, not hex text, and may contain zero bytes; hence the
  // explicit length.
  return std::string(reinterpret_cast<char*>(md), len);
}

Builder::Builder(uint16_t method, uint16_t cls, const TransactionId& tid) {
  put16(buf_, messageType(method, cls));
  // Placeholder for the length, which finish fills in.
  put16(buf_, 0);
  put32(buf_, kMagicCookie);
  putBytes(buf_, tid.data(), tid.size());
}

Builder& Builder::add(uint16_t type, const void* value, size_t length) {
  put16(buf_, type);
  // Stores the length without padding. The header is 20 bytes, so padding the whole buffer to a
  // multiple of 4 aligns each attribute too.
  put16(buf_, uint16_t(length));
  putBytes(buf_, value, length);
  while (buf_.size() % 4) buf_.push_back(0);
  return *this;
}

Builder& Builder::addU32(uint16_t type, uint32_t v) {
  uint8_t b[4];
  wr32(b, v);
  return add(type, b, 4);
}

Builder& Builder::addU64(uint16_t type, uint64_t v) {
  uint8_t b[8];
  wr32(b, uint32_t(v >> 32));
  wr32(b + 4, uint32_t(v));
  return add(type, b, 8);
}

Builder& Builder::addXorAddress(uint16_t type, const Address& a) {
  uint8_t v[20] = {};
  v[1] = a.family == 6 ? 2 : 1;
  wr16(v + 2, uint16_t(a.port ^ (kMagicCookie >> 16)));
  if (a.family == 6) {
    uint8_t pad[16];
    wr32(pad, kMagicCookie);
    // Takes the transaction id from the header the constructor wrote at bytes 8 to 19.
    std::memcpy(pad + 4, buf_.data() + 8, 12);
    for (int i = 0; i < 16; ++i) v[4 + i] = a.ip[i] ^ pad[i];
    return add(type, v, 20);
  }
  for (int i = 0; i < 4; ++i) v[4 + i] = a.ip[i] ^ uint8_t(kMagicCookie >> (24 - 8 * i));
  return add(type, v, 8);
}

Builder& Builder::addErrorCode(int code, std::string_view reason) {
  binary v{0, 0, uint8_t(code / 100), uint8_t(code % 100)};
  putBytes(v, reason);
  return add(kErrorCode, v.data(), v.size());
}

// The order matters: the MAC covers what was added before it, and the CRC covers the MAC as well.
// Before each digest the length is set as if that attribute were already there, 24 bytes for the
// MAC and 8 for the CRC, matching what the check functions compute. An empty key leaves out
// MESSAGE-INTEGRITY.
binary Builder::finish(std::string_view key, bool fingerprint) {
  if (!key.empty()) {
    wr16(buf_.data() + 2, uint16_t(buf_.size() - 20 + 24));
    uint8_t mac[20];
    hmacSha1(key, buf_.data(), buf_.size(), mac);
    add(kMessageIntegrity, mac, 20);
  }
  if (fingerprint) {
    wr16(buf_.data() + 2, uint16_t(buf_.size() - 20 + 8));
    uint32_t crc = app::crc32(buf_.data(), buf_.size()) ^ kFingerprintXor;
    addU32(kFingerprint, crc);
  }
  wr16(buf_.data() + 2, uint16_t(buf_.size() - 20));
  // Moves the buffer out, so the builder must not be used afterwards.
  return std::move(buf_);
}

TransactionId randomTransactionId() {
  TransactionId t;
  RAND_bytes(t.data(), int(t.size()));
  return t;
}

}  // namespace rtc::stun
