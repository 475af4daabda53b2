// Failures inside the encryption library: every one is an exception whose message is a short
// lower-case hyphenated code. Bad requests raise the invalid-argument kind; cryptographic and
// resource failures the runtime kind. The codes never leave the library.
#pragma once

#include <stdexcept>

namespace ivra::e2ee {

[[noreturn]] inline void reject(const char* code) { throw std::invalid_argument(code); }
[[noreturn]] inline void failRuntime(const char* code) { throw std::runtime_error(code); }

}  // namespace ivra::e2ee
