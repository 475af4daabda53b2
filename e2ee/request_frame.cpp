/*
 * Turns request text into a JSON tree, fetches checked members from it and serialises replies.
 * parseRequest runs first, and the readers then work on its result by member name. Failures come
 * in two kinds: short codes through reject for depth, ids and hex, and the JSON library's own
 * exceptions for syntax, missing members and wrong types in the other readers. Reply text is built
 * in a buffer that wipes what it abandons, and wipeJson clears the strings of a tree that is no
 * longer needed.
 */
#include "e2ee/request_frame.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <streambuf>
#include <utility>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "e2ee/failure.h"

namespace ivra::e2ee {

void refuseNulBytes(std::string_view text) {
  const size_t at = text.find('\0');
  if (at != std::string_view::npos) throw Json::parse_error::create(101, at + 1, "NUL byte in JSON text", nullptr);
}

Json parseRequest(std::string_view text) {
  refuseNulBytes(text);
  // Throwing from the callback ends the parse at once, before deeper levels are built; returning
  // true keeps the value.
  Json::parser_callback_t depthLimit = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxRequestDepth) reject("depth");
    return true;
  };
  return Json::parse(text.begin(), text.end(), depthLimit, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

std::string readText(const Json& request, const char* name) {
  const Json& v = request.at(name);
  if (!v.is_string()) throw Json::type_error::create(302, std::string("member ") + name + " is not text", &v);
  return v.get<std::string>();
}

// Converts modulo 2^32 instead of refusing: 4294967301 gives 5, -1 gives 4294967295, and -1.5 is
// first cut to -1.
uint32_t readU32(const Json& request, const char* name) {
  const Json& v = request.at(name);
  switch (v.type()) {
    case Json::value_t::number_unsigned: return uint32_t(v.get<uint64_t>());
    case Json::value_t::number_integer:
      return uint32_t(uint64_t(v.get<int64_t>()));  // the low 32 bits, also of negative numbers
    case Json::value_t::boolean: return v.get<bool>() ? 1u : 0u;
    case Json::value_t::number_float: {
      double d = std::trunc(v.get<double>());
      // Beyond 64 bits the low 32 bits are meaningless; refuse rather than convert out of range.
      if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
        throw Json::type_error::create(302, std::string("member ") + name + " is out of range", &v);
      // Goes through int64_t because converting a negative double straight to an unsigned type is
      // undefined.
      return uint32_t(uint64_t(int64_t(d)));
    }
    default: throw Json::type_error::create(302, std::string("member ") + name + " is not a number", &v);
  }
}

std::vector<std::string> readTextArray(const Json& request, const char* name) {
  const Json& v = request.at(name);
  if (!v.is_array()) throw Json::type_error::create(302, std::string("member ") + name + " is not an array", &v);
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    if (!e.is_string()) throw Json::type_error::create(302, std::string("member ") + name + " holds a non-text", &e);
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string readIdField(const Json& request) {
  const Json& v = request.at("id");
  if (!v.is_string()) reject("id");
  const std::string& id = v.get_ref<const std::string&>();
  if (id.empty() || id.size() > kMaxIdLength || id.find('\0') != std::string::npos) reject("id");
  return id;
}

std::vector<uint8_t> readHexField(const Json& request, const char* name) {
  return readHexField(request, name, kMaxHexLength / 2);
}

std::vector<uint8_t> readHexField(const Json& request, const char* name, size_t maxBytes) {
  const Json& v = request.at(name);
  if (!v.is_string()) reject("hex");
  const std::string& hex = v.get_ref<const std::string&>();
  // Checked before decoding, so oversized input allocates no output. The division rounds down:
  // with a limit of 2, five characters pass here and the odd length is left to decodeHex.
  if (hex.size() / 2 > maxBytes) reject("hex");
  std::optional<std::vector<uint8_t>> bytes = app::decodeHex(hex, app::HexCase::Lower);
  if (!bytes) reject("hex");
  return std::move(*bytes);
}

namespace {

// An output buffer for the serialiser that never leaves an unwiped copy behind when it grows.
class WipingStringBuf : public std::streambuf {
 public:
  explicit WipingStringBuf(size_t expected) { mText.reserve(expected); }
  ~WipingStringBuf() override { app::secureWipe(mText); }
  std::string take() { return std::move(mText); }

 protected:
  // No put area is ever set, so single characters arrive here and runs arrive in xsputn. An eof
  // argument carries no character and just reports success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    grow(1);
    mText.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    grow(size_t(n));
    mText.append(s, size_t(n));
    return n;
  }

 private:
  // Must run before each append: if the string reallocated by itself, it would free the old buffer
  // unwiped. With capacity 256 and 250 bytes held, 10 more reserve 512, while 400 more reserve
  // 650.
  void grow(size_t more) {
    if (mText.size() + more <= mText.capacity()) return;
    std::string bigger;
    bigger.reserve(std::max(mText.capacity() * 2, mText.size() + more));
    bigger.assign(mText);
    app::secureWipe(mText);
    mText.swap(bigger);
  }
  std::string mText;
};

}  // namespace

std::string writeReply(const Json& reply) {
  WipingStringBuf buf(256);
  std::ostream out(&buf);
  // Streams swallow exceptions thrown by their buffer and only set badbit; this makes them
  // rethrow, so a failed allocation cannot pass as a truncated reply.
  out.exceptions(std::ios::badbit);
  // Width 0 gives the compact form; the stream serialiser writes UTF-8 unescaped and refuses
  // invalid UTF-8 with a type error.
  out << reply;
  return buf.take();
}

void wipeJson(Json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    // Wipes through pointer and length, leaving the string's size as it was.
    app::secureWipe(text.data(), text.size());
  } else if (value.is_structured()) {
    // Recursion goes as deep as the value nests, which parseRequest limits for requests.
    for (Json& child : value) wipeJson(child);
  }
}

}  // namespace ivra::e2ee
