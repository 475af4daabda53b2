// Failures of the MLS library. Every operation reports failure by throwing one of these; the
// messages are short English texts that never carry key material.
#pragma once

#include <stdexcept>
#include <string>

namespace mls {

// Base of every failure the library raises.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes that do not decode: a length that overruns its buffer, trailing bytes, a non-minimal
// length, an unknown enum value, an optional flag other than 0 or 1.
class DecodeError : public Error {
 public:
  using Error::Error;
};

// A well-formed object that fails a check: a signature, tag, epoch, generation, tree or
// key-package rule.
class ProtocolError : public Error {
 public:
  using Error::Error;
};

// The cryptographic library failed (or refused a key).
class CryptoError : public Error {
 public:
  using Error::Error;
};

// The caller asked for something the current state does not allow, or passed a bad argument.
class StateError : public Error {
 public:
  using Error::Error;
};

}  // namespace mls
