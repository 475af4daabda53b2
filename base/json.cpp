#include "base/json.h"

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "base/text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace {

struct Reader {
  const char* p;
  const char* end;

  void skipWs() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }

  bool value(JsonValue& out, int depth);
  bool string(std::string& out);
  bool number(double& out);
  bool literal(const char* word, size_t n) {
    if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }
};

bool readHex4(const char*& p, const char* end, unsigned& out) {
  if (end - p < 4) return false;
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = app::hexDigitValue(p[i]);
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  p += 4;
  out = v;
  return true;
}

bool Reader::string(std::string& out) {
  // p is just past the opening quote.
  for (;;) {
    // Copy the plain run up to the next quote, backslash or control byte in one go.
    const char* run = p;
    while (p < end) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p;
    }
    out.append(run, size_t(p - run));
    if (p >= end) return false;
    char c = *p++;
    if (c == '"') return true;
    if (c != '\\') return false;  // control byte
    if (p >= end) return false;
    char e = *p++;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '/': out.push_back('/'); break;
      case '\\': out.push_back('\\'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        unsigned u;
        if (!readHex4(p, end, u)) return false;
        uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
          unsigned lo;
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
          p += 2;
          if (!readHex4(p, end, lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
          cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          cp = 0xFFFD;
        }
        app::appendUtf8(out, cp);
        break;
      }
      default: return false;
    }
  }
}

bool isNumberByte(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// Converts a run of number bytes the way strtod would in the C locale, but only when the whole run
// is one decimal number (optional sign, digits with at most one point and at least one digit,
// optional exponent). Overflow fails; underflow gives a signed zero as strtod does.
bool convertNumberRun(const char* b, const char* e, double& out) {
  const char* q = b;
  bool negative = false;
  if (q < e && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  const char* mant = q;
  long long digits = 0;
  long long magnitude = 0;  // decimal position of the first non-zero digit (1 for "5", -1 for ".05")
  bool nonZero = false, point = false;
  for (; q < e; ++q) {
    if (*q >= '0' && *q <= '9') {
      ++digits;
      if (!nonZero && *q != '0') {
        nonZero = true;
        if (point) ++magnitude;
      }
      if (!point && nonZero) ++magnitude;
      if (point && !nonZero) --magnitude;
    } else if (*q == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  long long exp10 = 0;
  if (q < e && (*q == 'e' || *q == 'E')) {
    const char* x = q + 1;
    bool expNeg = false;
    if (x < e && (*x == '+' || *x == '-')) {
      expNeg = *x == '-';
      ++x;
    }
    if (x >= e || *x < '0' || *x > '9') return false;  // strtod would stop before the 'e'
    for (; x < e && *x >= '0' && *x <= '9'; ++x) {
      if (exp10 < 1000000) exp10 = exp10 * 10 + (*x - '0');
    }
    if (expNeg) exp10 = -exp10;
    q = x;
  }
  if (q != e) return false;

  double v = 0;
  auto r = std::from_chars(mant, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    if (!nonZero || magnitude + exp10 <= 0) {
      v = 0;
    } else {
      return false;
    }
  } else if (r.ec != std::errc() || r.ptr != e) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

bool Reader::number(double& out) {
  const char* b = p;
  while (p < end && isNumberByte(*p)) ++p;
  if (p == b) return false;
  return convertNumberRun(b, p, out);
}

bool Reader::value(JsonValue& out, int depth) {
  if (depth > app::kJsonMaxDepth) return false;
  if (p >= end) return false;
  char c = *p;
  if (c == '"') {
    ++p;
    out.kind = JsonValue::String;
    return string(out.text);
  }
  if (c == '[') {
    ++p;
    out.kind = JsonValue::Array;
    skipWs();
    if (p < end && *p == ']') {
      ++p;
      return true;
    }
    for (;;) {
      out.items.emplace_back();
      skipWs();
      if (!value(out.items.back(), depth + 1)) return false;
      skipWs();
      if (p >= end) return false;
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p == ']') {
        ++p;
        return true;
      }
      return false;
    }
  }
  if (c == '{') {
    ++p;
    out.kind = JsonValue::Object;
    skipWs();
    if (p < end && *p == '}') {
      ++p;
      return true;
    }
    for (;;) {
      if (p >= end || *p != '"') return false;
      ++p;
      out.keys.emplace_back();
      if (!string(out.keys.back())) return false;
      skipWs();
      if (p >= end || *p != ':') return false;
      ++p;
      skipWs();
      out.items.emplace_back();
      if (!value(out.items.back(), depth + 1)) return false;
      skipWs();
      if (p >= end) return false;
      if (*p == ',') {
        ++p;
        skipWs();
        continue;
      }
      if (*p == '}') {
        ++p;
        return true;
      }
      return false;
    }
  }
  if (c == 't') {
    out.kind = JsonValue::Boolean;
    out.boolean = true;
    return literal("true", 4);
  }
  if (c == 'f') {
    out.kind = JsonValue::Boolean;
    out.boolean = false;
    return literal("false", 5);
  }
  if (c == 'n') {
    out.kind = JsonValue::Null;
    return literal("null", 4);
  }
  out.kind = JsonValue::Number;
  return number(out.number);
}

}  // namespace

const JsonValue* JsonValue::find(std::string_view name) const {
  if (kind != Object) return nullptr;
  size_t n = keys.size() < items.size() ? keys.size() : items.size();
  for (size_t i = 0; i < n; ++i) {
    if (keys[i] == name) return &items[i];
  }
  return nullptr;
}

std::string JsonValue::getString(std::string_view name) const {
  const JsonValue* v = find(name);
  if (!v) return {};
  switch (v->kind) {
    case String: return v->text;
    case Number: return app::jsonNumberText(v->number);
    case Boolean: return v->boolean ? "true" : "false";
    default: return {};
  }
}

bool JsonValue::getBool(std::string_view name) const {
  const JsonValue* v = find(name);
  return v && v->kind == Boolean && v->boolean;
}

double JsonValue::getNumber(std::string_view name) const {
  const JsonValue* v = find(name);
  return v && v->kind == Number ? v->number : 0;
}

int JsonValue::getInt(std::string_view name) const {
  const JsonValue* v = find(name);
  if (!v) return 0;
  if (v->kind == Number) return app::jsonNumberToInt(v->number);
  if (v->kind != String) return 0;
  // C library decimal rules: leading white space, optional sign, leading digits; clamped.
  const std::string& s = v->text;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  long long acc = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (acc <= (long long)INT_MAX + 1) acc = acc * 10 + (s[i] - '0');
  }
  if (neg) acc = -acc;
  if (acc > INT_MAX) return INT_MAX;
  if (acc < INT_MIN) return INT_MIN;
  return int(acc);
}

namespace app {

bool parseJson(std::string_view text, JsonValue& out) {
  out = JsonValue();
  Reader r{text.data(), text.data() + text.size()};
  r.skipWs();
  if (!r.value(out, 0)) return false;
  r.skipWs();
  return r.p == r.end;
}

std::string jsonNumberText(double v) {
  char buf[64];
  // 2^63 is the first double past the 64-bit range; the cast is only made inside it.
  if (std::isfinite(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    long long i = static_cast<long long>(v);
    if (static_cast<double>(i) == v) {
      auto r = std::to_chars(buf, buf + sizeof buf, i);
      return std::string(buf, r.ptr);
    }
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

int jsonNumberToInt(double v) {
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
    const unsigned char c = static_cast<unsigned char>(ch);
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
  // Iterative: the depth of a parsed tree is the sender's choice.
  std::vector<JsonValue*> pending{&value};
  while (!pending.empty()) {
    JsonValue* node = pending.back();
    pending.pop_back();
    secureWipe(node->text);
    for (JsonValue& item : node->items) pending.push_back(&item);
  }
}

}  // namespace app
