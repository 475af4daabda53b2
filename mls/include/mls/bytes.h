// Byte strings of the MLS library: plain bytes, secret bytes that are wiped when released, and the
// lower-case hex form used by test vectors and callers that carry bytes as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mls {

using Bytes = std::vector<uint8_t>;
using BytesView = std::span<const uint8_t>;

// Overwrites memory so that the compiler cannot drop the stores (the project's one wipe,
// app::secureWipe).
void secureWipe(void* data, size_t length);

// Constant-time comparison of two byte strings (the lengths are not secret).
bool constantTimeEqual(BytesView a, BytesView b);

// Bytes that hold key material. The buffer is wiped whenever it is released: on destruction, on
// assignment and on clear(). Its size is fixed at construction so no reallocation leaves copies.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : mData(size, 0) {}
  explicit SecretBytes(BytesView data) : mData(data.begin(), data.end()) {}
  // Takes over a plain buffer; the caller's vector is left empty.
  static SecretBytes adopt(Bytes&& data);
  SecretBytes(const SecretBytes& other) : mData(other.mData) {}
  SecretBytes(SecretBytes&& other) noexcept : mData(std::move(other.mData)) { other.mData.clear(); }
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { clear(); }

  void clear();
  bool empty() const { return mData.empty(); }
  size_t size() const { return mData.size(); }
  uint8_t* data() { return mData.data(); }
  const uint8_t* data() const { return mData.data(); }
  uint8_t& operator[](size_t i) { return mData[i]; }
  uint8_t operator[](size_t i) const { return mData[i]; }
  BytesView view() const { return BytesView(mData.data(), mData.size()); }
  operator BytesView() const { return view(); }
  // A plain copy, for the few places that must hand key material over (serialised state, exports).
  Bytes copyOut() const { return mData; }

  // Constant time.
  bool operator==(const SecretBytes& other) const { return constantTimeEqual(view(), other.view()); }

 private:
  Bytes mData;
};

inline BytesView asBytes(std::string_view s) { return BytesView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes toBytes(BytesView v) { return Bytes(v.begin(), v.end()); }

// Lower-case hex, two digits a byte (app::lowerHex).
std::string toHex(BytesView data);
// Accepts upper and lower case (app::decodeHex); throws mls::DecodeError on odd length or a
// non-hex character.
Bytes fromHex(std::string_view hex);

// a || b || ...
Bytes concat(std::initializer_list<BytesView> parts);

}  // namespace mls
