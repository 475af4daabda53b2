/*
 * Implements the byte helpers on top of the project's own wipe and hex routines and OpenSSL's
 * comparison. Assigning to a secret buffer wipes the old content first, and failed hex decoding
 * becomes a DecodeError.
 */
#include "mls/bytes.h"

#include <openssl/crypto.h>

#include <optional>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "mls/errors.h"

namespace mls {

void secureWipe(void* data, size_t length) { app::secureWipe(data, length); }

bool constantTimeEqual(BytesView a, BytesView b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, which is kept away from CRYPTO_memcmp.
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
    // Wiped before the assignment, because the vector may free or overwrite its old buffer without
    // clearing it.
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

void SecretBytes::clear() { app::secureWipe(mData); }

std::string toHex(BytesView data) { return app::lowerHex(data); }

Bytes fromHex(std::string_view hex) {
  if (hex.size() % 2) throw DecodeError("hex text of odd length");
  std::optional<Bytes> bytes = app::decodeHex(hex);
  if (!bytes) throw DecodeError("hex text with a non-hex character");
  return std::move(*bytes);
}

Bytes concat(std::initializer_list<BytesView> parts) {
  // Summing first gives a single allocation; growing step by step would leave partial copies in
  // freed memory.
  size_t total = 0;
  for (auto p : parts) total += p.size();
  Bytes out;
  out.reserve(total);
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace mls
