/*
 * Reads typed members out of a JSON case and compares results, reporting every mismatch or missing
 * member as a VectorFailure that runOne turns into the case's reason.
 */
#include "mls/vectors/vector_util.h"

namespace mls::vectors {

Bytes hexMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) throw VectorFailure(std::string("vector lacks hex member ") + key);
  return fromHex(it->get<std::string>());
}

bool hasValue(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null();
}

uint64_t u64Member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // Negative numbers, fractions and numbers written as text are all refused here, not converted.
  if (it == obj.end() || !it->is_number_unsigned())
    throw VectorFailure(std::string("vector lacks number member ") + key);
  return it->get<uint64_t>();
}

std::string stringMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) throw VectorFailure(std::string("vector lacks text member ") + key);
  return it->get<std::string>();
}

void expectBytes(BytesView got, BytesView want, const std::string& what) {
  // The sizes are compared first because this form of std::equal reads as many bytes from want as
  // got has.
  if (got.size() != want.size() || !std::equal(got.begin(), got.end(), want.begin()))
    throw VectorFailure(what + " differs");
}

void expectTrue(bool ok, const std::string& what) {
  if (!ok) throw VectorFailure(what);
}

// Suite 2 passes for every kind. Suite 3 passes only with sha256Enough set, and suite 7 throws
// either way.
void requireSuite(const Json& c, bool sha256Enough) {
  uint64_t suite = u64Member(c, "cipher_suite");
  if (suite == 2) return;
  // Suites 1 and 3 share SHA-256; kinds that only hash (no keys, no signatures) run for them too.
  if (sha256Enough && (suite == 1 || suite == 3)) return;
  throw VectorFailure("cipher suite " + std::to_string(suite) + " is not supported");
}

}  // namespace mls::vectors
