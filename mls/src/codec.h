// The TLS presentation language as MLS uses it: big-endian integers, optional<T> with a presence
// octet, and vectors with the variable-length (1, 2 or 4 byte, minimal) length header. The reader
// is strict: every length is checked against the bytes left, non-minimal lengths and presence
// octets other than 0 and 1 are refused, and whole-object decoding refuses trailing bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "mls/bytes.h"
#include "mls/errors.h"

namespace mls {

// Largest length a variable-length header can carry.
inline constexpr size_t kMaxVectorLength = (size_t(1) << 30) - 1;

// Output may hold key material (stored state, group secrets), so the buffer is wiped whenever it
// is given up: when it grows and when the writer goes without take().
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { secureWipe(mOut.data(), mOut.size()); }

  void u8(uint8_t v) {
    room(1);
    mOut.push_back(v);
  }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void raw(BytesView v) {
    room(v.size());
    mOut.insert(mOut.end(), v.begin(), v.end());
  }
  void varint(size_t length);
  // opaque data<V>
  void opaque(BytesView v) {
    varint(v.size());
    raw(v);
  }
  // A vector whose body the callback writes; the length header is put in front afterwards.
  template <class F>
  void vector(F&& body) {
    Writer inner;
    body(inner);
    varint(inner.mOut.size());
    raw(inner.mOut);
  }
  template <class T, class F>
  void vectorOf(const std::vector<T>& items, F&& each) {
    vector([&](Writer& w) {
      for (const auto& item : items) each(w, item);
    });
  }
  const Bytes& bytes() const { return mOut; }
  Bytes take() {
    Bytes out = std::move(mOut);
    mOut.clear();
    return out;
  }
  size_t size() const { return mOut.size(); }

 private:
  // Grows by moving into a larger buffer and wiping the old one.
  void room(size_t n) {
    if (mOut.capacity() - mOut.size() >= n) return;
    Bytes bigger;
    bigger.reserve(std::max(mOut.capacity() * 2, mOut.size() + n + 64));
    bigger.assign(mOut.begin(), mOut.end());
    secureWipe(mOut.data(), mOut.size());
    mOut.swap(bigger);
  }

  Bytes mOut;
};

class Reader {
 public:
  explicit Reader(BytesView data) : mData(data) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  BytesView raw(size_t n);
  size_t varint();
  BytesView opaqueView() { return raw(varint()); }
  Bytes opaque() {
    auto v = opaqueView();
    return Bytes(v.begin(), v.end());
  }
  SecretBytes secret() { return SecretBytes(opaqueView()); }
  // A reader over the body of the next vector.
  Reader vector() { return Reader(opaqueView()); }
  template <class T, class F>
  std::vector<T> vectorOf(F&& each) {
    Reader body = vector();
    std::vector<T> out;
    while (!body.empty()) out.push_back(each(body));
    return out;
  }
  // Presence octet of optional<T>.
  bool present();

  bool empty() const { return mPos == mData.size(); }
  size_t remaining() const { return mData.size() - mPos; }
  // Refuses trailing bytes.
  void finish() const {
    if (!empty()) throw DecodeError("trailing bytes after the object");
  }

 private:
  BytesView mData;
  size_t mPos = 0;
};

// Whole-object helpers over the encode/decode pairs each structure provides.
template <class T>
Bytes encodeObject(const T& value) {
  Writer w;
  encode(w, value);
  return w.take();
}

}  // namespace mls
