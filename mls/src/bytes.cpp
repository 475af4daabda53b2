#include "mls/bytes.h"

#include <openssl/crypto.h>

#include "mls/errors.h"

namespace mls {

void secureWipe(void* data, size_t length) {
  if (data && length) OPENSSL_cleanse(data, length);
}

bool constantTimeEqual(BytesView a, BytesView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

SecretBytes SecretBytes::adopt(Bytes&& data) {
  SecretBytes s;
  s.mData = std::move(data);
  data.clear();
  return s;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    clear();
    mData = other.mData;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    mData = std::move(other.mData);
    other.mData.clear();
  }
  return *this;
}

void SecretBytes::clear() {
  secureWipe(mData.data(), mData.size());
  mData.clear();
}

std::string toHex(BytesView data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Bytes fromHex(std::string_view hex) {
  if (hex.size() % 2) throw DecodeError("hex text of odd length");
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw DecodeError("hex text with a non-hex character");
    out[i] = uint8_t(hi << 4 | lo);
  }
  return out;
}

Bytes concat(std::initializer_list<BytesView> parts) {
  size_t total = 0;
  for (auto p : parts) total += p.size();
  Bytes out;
  out.reserve(total);
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace mls
