/*
 * Copies, builds, searches and writes JSON values, and wipes their strings. A copy measures the
 * tree first so that one arena can take all of it, while values that fit in their own node need
 * none. Additions of elements and members both go through JsonTree::add; the named getters start
 * from find and then convert by kind. The writers produce text directly, without building a tree.
 */
#include "base/json.h"

#include <charconv>
#include <stdexcept>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/hex.h"
#include "base/json_tree.h"
#include "base/secure_wipe.h"

JsonValue::JsonValue(const JsonValue& other) {
  const size_t bytes = JsonTree::copyBytes(other);
  if (bytes == 0) {  // scalars, inline strings and empty containers
    JsonArena none;
    rep_ = JsonTree::copyInto(none, other);
    return;
  }
  // Besides the measured bytes, the arena needs room for the owner's Storage head and for
  // alignment padding.
  JsonArena arena(bytes + sizeof(JsonTree::Storage) + alignof(JsonValue));
  const Rep root = JsonTree::copyInto(arena, other);
  JsonTree::own(*this, arena, root, root.size());
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // The copy is complete before the old tree is released, so a failed allocation leaves this value
  // unchanged and other may be a node inside this tree.
  if (this != &other) *this = JsonValue(other);
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    if (rep_.flags & kOwner) release();
    rep_ = other.rep_;
    // Resetting the source to null leaves one owner for the arena; otherwise both destructors
    // would release it.
    other.rep_ = Rep();
  }
  return *this;
}

JsonValue JsonValue::makeBool(bool value) noexcept { return JsonValue(JsonTree::scalar(Boolean, 0, value)); }

JsonValue JsonValue::makeNumber(double value) noexcept { return JsonValue(JsonTree::scalar(Number, value)); }

JsonValue JsonValue::makeString(std::string_view text) {
  // A node stores its text size in 32 bits, so longer texts are refused before any allocation.
  if (text.size() >= UINT32_MAX) throw std::length_error("JSON text too long");
  if (text.size() <= kInlineMax) return JsonValue(JsonTree::inlineString(text.data(), text.size()));
  JsonArena arena(text.size() + 1 + sizeof(JsonTree::Storage) + alignof(JsonValue));
  JsonValue v;
  JsonTree::own(v, arena, JsonTree::string(arena, text), 0);
  return v;
}

JsonValue JsonValue::makeArray() noexcept { return JsonValue(JsonTree::withPayload(Array, nullptr, 0)); }

JsonValue JsonValue::makeObject() noexcept { return JsonValue(JsonTree::withPayload(Object, nullptr, 0)); }

// The copy is made before add changes this value, so item may itself belong to this tree.
bool JsonValue::append(const JsonValue& item) { return JsonTree::add(*this, nullptr, JsonValue(item)); }

bool JsonValue::append(JsonValue&& item) { return JsonTree::add(*this, nullptr, std::move(item)); }

bool JsonValue::addMember(std::string_view key, const JsonValue& value) {
  return JsonTree::add(*this, &key, JsonValue(value));
}

bool JsonValue::addMember(std::string_view key, JsonValue&& value) {
  return JsonTree::add(*this, &key, std::move(value));
}

const JsonValue* JsonValue::find(std::string_view name) const noexcept {
  if (rep_.kind != Object) return nullptr;
  const JsonValue* keys = JsonTree::keysOf(*this);
  const uint32_t n = rep_.size();
  for (uint32_t i = 0; i < n; ++i) {
    // Keys and items share an index, and the scan runs in member order, so the first of several
    // duplicate keys wins.
    if (keys[i].text() == name) return &items()[i];
  }
  return nullptr;
}

std::string JsonValue::getString(std::string_view name) const {
  const JsonValue* v = find(name);
  if (!v) return {};
  switch (v->kind()) {
    case String: return v->text();
    case Number: return app::jsonNumberText(v->number());
    case Boolean: return v->boolean() ? "true" : "false";
    // Null, arrays and objects read as an empty string, the same as an absent member.
    default: return {};
  }
}

bool JsonValue::getBool(std::string_view name) const noexcept {
  const JsonValue* v = find(name);
  // Nothing is converted here: the string "true" or the number 1 reads as false.
  return v && v->boolean();
}

double JsonValue::getNumber(std::string_view name) const noexcept {
  const JsonValue* v = find(name);
  return v ? v->number() : 0;
}

int JsonValue::getInt(std::string_view name) const noexcept {
  const JsonValue* v = find(name);
  if (!v) return 0;
  if (v->isNumber()) return app::jsonNumberToInt(v->number());
  if (!v->isString()) return 0;
  // C library decimal rules: leading white space, optional sign, leading digits; clamped.
  const JsonText s = v->text();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  long long acc = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Accumulation stops once acc exceeds 2^31, so it cannot overflow long long however many
    // digits follow. For "99999999999" it holds 9999999999 after ten digits, skips the eleventh,
    // and is clamped to INT_MAX below.
    if (acc <= (long long)INT_MAX + 1) acc = acc * 10 + (s[i] - '0');
  }
  if (neg) acc = -acc;
  if (acc > INT_MAX) return INT_MAX;
  if (acc < INT_MIN) return INT_MIN;
  return int(acc);
}

namespace app {

std::string jsonNumberText(double v) {
  char buf[64];
  // 2^63 is the first double past the 64-bit range; the cast is only made inside it.
  if (std::isfinite(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    long long i = static_cast<long long>(v);
    // The round trip detects integral values: 3.0 gives "3", while 2.5 becomes 2, differs, and
    // falls through to the general form. Outside the range, 1e20 gives "1e+20".
    if (static_cast<double>(i) == v) {
      auto r = std::to_chars(buf, buf + sizeof buf, i);
      return std::string(buf, r.ptr);
    }
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

int jsonNumberToInt(double v) {
  // Only NaN differs from itself; it must be caught first, because it fails both range tests and
  // casting it to int is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

std::string jsonQuote(std::string_view text) {
  // Reserved at its exact size: a growing buffer would leave a partial copy of a secret text
  // behind when it moves.
  size_t length = 2;
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test
    // as control characters.
    const unsigned char c = static_cast<unsigned char>(ch);
    // This must match the switch below: two characters for a short escape, six for other control
    // bytes, one for the rest. A quote and a 0x01 byte add 2 + 6 to the two enclosing quotes,
    // giving 10.
    length += c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\' ? 2 : c < 0x20 ? 6 : 1;
  }
  std::string out;
  out.reserve(length);
  out.push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(lowerHexDigit(c >> 4));
          out.push_back(lowerHexDigit(c));
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& strings,
                       const std::vector<std::pair<std::string, int>>& integers) {
  std::string out = "{";
  // The flag is shared by both loops, so a comma also separates the last string from the first
  // integer, and none appears when either list is empty.
  bool first = true;
  for (const auto& [k, v] : strings) {
    if (!first) out.push_back(',');
    first = false;
    out += jsonQuote(k);
    out.push_back(':');
    out += jsonQuote(v);
  }
  for (const auto& [k, v] : integers) {
    if (!first) out.push_back(',');
    first = false;
    out += jsonQuote(k);
    out.push_back(':');
    out += std::to_string(v);
  }
  out.push_back('}');
  return out;
}

void secureWipe(JsonValue& value) {
  // Iterative: the depth of a parsed tree is the sender's choice. The nodes of a tree are reached
  // as const, but they live in memory the tree owns.
  std::vector<const JsonValue*> pending{&value};
  while (!pending.empty()) {
    JsonValue& node = const_cast<JsonValue&>(*pending.back());
    pending.pop_back();
    if (node.isString()) JsonTree::wipeString(node);
    // Scalars and strings have no items, so only containers add work. For objects, items() yields
    // the member values alone, which is why key nodes are not reached.
    for (const JsonValue& item : node.items()) pending.push_back(&item);
  }
}

}  // namespace app
