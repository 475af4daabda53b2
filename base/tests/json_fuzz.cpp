// libFuzzer target: the reader must never crash, what it accepts must survive a round trip of its
// strings through the quoter, and a copy of the tree must equal it after the original is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"

namespace {

void check(const JsonValue& v) {
  if (v.isString()) {
    JsonValue again;
    if (!app::parseJson(app::jsonQuote(v.text()), again) || again.text() != v.text()) __builtin_trap();
  }
  for (const auto& item : v.items()) check(item);
  for (const auto& key : v.keys()) {
    (void)v.getString(key);
    (void)v.getInt(key);
  }
}

bool same(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind() || a.text() != b.text() || a.boolean() != b.boolean()) return false;
  if (!(a.number() == b.number()) || a.items().size() != b.items().size() || a.keys().size() != b.keys().size())
    return false;
  for (size_t i = 0; i < a.keys().size(); ++i)
    if (a.keys()[i] != b.keys()[i]) return false;
  for (size_t i = 0; i < a.items().size(); ++i)
    if (!same(a.items()[i], b.items()[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  JsonValue copy;
  {
    JsonValue v;
    if (!app::parseJson(text, v)) return 0;
    check(v);
    copy = v;
  }
  JsonValue again;
  if (!app::parseJson(text, again) || !same(copy, again)) __builtin_trap();
  return 0;
}
