// A text that holds a secret (a password, a token): its characters are overwritten whenever they are
// released — on destruction, on assignment of another value, on clear() and when it is moved from.
// It only takes whole values, so nothing can grow its buffer and leave an unwiped copy behind.
// Reading is through str(), view() and the implicit string view.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/secure_wipe.h"

namespace ivra {

template <typename Ch>
class BasicSecretString {
 public:
  using String = std::basic_string<Ch>;
  using View = std::basic_string_view<Ch>;

  BasicSecretString() = default;
  explicit BasicSecretString(View text) : mText(text) {}
  explicit BasicSecretString(const Ch* text) : mText(text) {}
  // Takes a plain string's characters and wipes the plain string.
  explicit BasicSecretString(String&& text) : mText(text) { app::secureWipe(text); }

  BasicSecretString(const BasicSecretString& other) : mText(other.mText) {}
  // A short value lives inside the string object itself and stays there when moved: the source's
  // buffer is wiped after the move.
  BasicSecretString(BasicSecretString&& other) noexcept : mText(std::move(other.mText)) { other.clear(); }

  BasicSecretString& operator=(const BasicSecretString& other) {
    if (this != &other) {
      clear();
      mText = other.mText;
    }
    return *this;
  }
  BasicSecretString& operator=(BasicSecretString&& other) noexcept {
    if (this != &other) {
      clear();
      mText = std::move(other.mText);
      other.clear();
    }
    return *this;
  }
  // The new value is built before the old one is wiped, so it may be a view into this one.
  BasicSecretString& operator=(View text) { return *this = BasicSecretString(text); }
  BasicSecretString& operator=(const Ch* text) { return *this = BasicSecretString(text); }
  BasicSecretString& operator=(String&& text) { return *this = BasicSecretString(std::move(text)); }

  ~BasicSecretString() { clear(); }

  // Wipes the whole buffer and empties the text; the buffer is kept for a later value.
  void clear() noexcept { app::secureWipe(mText); }

  bool empty() const { return mText.empty(); }
  size_t size() const { return mText.size(); }
  const String& str() const { return mText; }
  View view() const { return mText; }
  operator View() const { return mText; }

  // Equal lengths are compared without an early exit.
  friend bool operator==(const BasicSecretString& a, View b) {
    if (a.mText.size() != b.size()) return false;
    Ch differ = 0;
    for (size_t i = 0; i < b.size(); ++i) differ |= Ch(a.mText[i] ^ b[i]);
    return differ == 0;
  }
  friend bool operator==(const BasicSecretString& a, const BasicSecretString& b) { return a == b.view(); }

 private:
  String mText;
};

using SecretString = BasicSecretString<char>;         // UTF-8
using SecretU16String = BasicSecretString<char16_t>;  // UTF-16

}  // namespace ivra
