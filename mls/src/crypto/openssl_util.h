// The one place that turns an OpenSSL failure into an exception (the owning handles are base's,
// base/openssl_handles.h).
#pragma once

#include "base/openssl_handles.h"

namespace mls::crypto {

// Clears the OpenSSL error queue and throws mls::CryptoError naming the failed step.
[[noreturn]] void throwOpenssl(const char* step);

// Throws when an OpenSSL call returned a failure value (<= 0 or null).
inline void check(int rc, const char* step) {
  if (rc <= 0) throwOpenssl(step);
}
template <class T>
T* checkPtr(T* p, const char* step) {
  if (!p) throwOpenssl(step);
  return p;
}

}  // namespace mls::crypto
