// Helpers shared by the vector kinds: reading hex members, comparing, failing with a reason.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "mls/bytes.h"

namespace mls::vectors {

using Json = nlohmann::json;

// A mismatch between what the library computed and what the vector states.
class VectorFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Bytes hexMember(const Json& obj, const char* key);
// Null when the member is null or absent.
bool hasValue(const Json& obj, const char* key);
uint64_t u64Member(const Json& obj, const char* key);
std::string stringMember(const Json& obj, const char* key);

void expectBytes(BytesView got, BytesView want, const std::string& what);
void expectTrue(bool ok, const std::string& what);

// Cipher suite check: the library implements suite 2 only.
void requireSuite(const Json& c, bool sha256Enough = false);

}  // namespace mls::vectors
