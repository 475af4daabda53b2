// Shared checks of the MLS fuzz targets: whatever decodes must encode back to the same bytes
// (the reader is canonical), and no input may crash or trip a sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mls/bytes.h"
#include "mls/errors.h"
#include "mls/src/codec.h"

namespace mls::fuzz {

inline void requireSame(BytesView a, BytesView b) {
  if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin())) __builtin_trap();
}

// Decodes T, checks the round trip and hands the value on; decoding failures are expected.
template <class T, class F>
void withDecoded(const uint8_t* data, size_t size, F&& use) {
  BytesView input(data, size);
  T value{};
  try {
    Reader r(input);
    decode(r, value);
    r.finish();
  } catch (const DecodeError&) {
    return;
  }
  requireSame(encodeObject(value), input);
  try {
    use(value);
  } catch (const Error&) {
    // Checks of well-formed but invalid objects fail with a library error; that is fine.
  }
}

}  // namespace mls::fuzz
