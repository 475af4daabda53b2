/*
 * Writes a parsed value back to JSON by walking it recursively and appending to one shared string,
 * with no whitespace added.
 */
#include "profile/json_text.h"

#include <cstdio>

namespace app {
namespace {

void write(const JsonValue& v, std::string& out, int depth) {
  // The root is depth 0; a value deeper than the limit becomes null, which bounds the recursion
  // and still leaves valid JSON.
  if (depth > kJsonMaxDepth) {
    out += "null";
    return;
  }
  switch (v.kind()) {
    case JsonValue::Boolean: out += v.boolean() ? "true" : "false"; break;
    case JsonValue::Number: {
      char buf[40];
      // Seventeen significant digits let a double survive the round trip, so 0.1 is written as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v.number());
      out += buf;
      break;
    }
    case JsonValue::String: out += jsonQuote(v.text()); break;
    case JsonValue::Array:
      out += "[";
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ",";
        write(v.items()[i], out, depth + 1);
      }
      out += "]";
      break;
    case JsonValue::Object:
      out += "{";
      for (size_t i = 0; i < v.items().size() && i < v.keys().size(); ++i) {
        if (i) out += ",";
        out += jsonQuote(v.keys()[i]) + ":";
        write(v.items()[i], out, depth + 1);
      }
      out += "}";
      break;
    default: out += "null";
  }
}

}  // namespace

std::string jsonStringify(const JsonValue& value) {
  std::string out;
  write(value, out, 0);
  return out;
}

}  // namespace app
