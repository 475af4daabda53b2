// A set of the members of a bit enum (anchors, border icons, frame edges, scroll bars): typed, so
// that a set of one kind cannot be mixed with another or with a plain number. The bits keep the
// values the enum gives them, which are the form stream's.
#pragma once

#include <ostream>
#include <type_traits>

namespace vcl {

// Opted in per enum, so that | builds sets only of the enums meant as bits.
template <class E>
inline constexpr bool kIsFlag = false;

template <class E>
class Flags {
 public:
  using Bits = std::underlying_type_t<E>;

  constexpr Flags() = default;
  constexpr Flags(E member) : bits_(Bits(member)) {}  // NOLINT: a member is a one-member set
  static constexpr Flags fromBits(Bits bits) {
    Flags f;
    f.bits_ = bits;
    return f;
  }

  constexpr Bits bits() const { return bits_; }
  constexpr bool has(E member) const { return (bits_ & Bits(member)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Flags with(E member) const { return fromBits(Bits(bits_ | Bits(member))); }
  constexpr Flags without(E member) const { return fromBits(Bits(bits_ & Bits(~Bits(member)))); }

  constexpr Flags operator|(Flags other) const { return fromBits(Bits(bits_ | other.bits_)); }
  constexpr Flags& operator|=(Flags other) {
    bits_ = Bits(bits_ | other.bits_);
    return *this;
  }
  constexpr bool operator==(const Flags&) const = default;

 private:
  Bits bits_ = 0;
};

template <class E, class = std::enable_if_t<kIsFlag<E>>>
constexpr Flags<E> operator|(E a, E b) {
  return Flags<E>(a) | b;
}

// The bits as a number, for test messages.
template <class E>
std::ostream& operator<<(std::ostream& out, Flags<E> flags) {
  return out << unsigned(flags.bits());
}

}  // namespace vcl
