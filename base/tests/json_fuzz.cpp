// libFuzzer target: the reader must never crash, and what it accepts must survive a round trip of
// its strings through the quoter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"

namespace {

void check(const JsonValue& v) {
  if (v.kind == JsonValue::String) {
    JsonValue again;
    if (!app::parseJson(app::jsonQuote(v.text), again) || again.text != v.text) __builtin_trap();
  }
  for (const auto& item : v.items) check(item);
  for (const auto& key : v.keys) {
    (void)v.getString(key);
    (void)v.getInt(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonValue v;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (app::parseJson(text, v)) check(v);
  return 0;
}
