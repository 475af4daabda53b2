// The program's JSON value: a tree of null, boolean, number, string, array and object values
// (object members in text order, duplicates kept), a reader for whole UTF-8 texts and the two
// small writers used to build request bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
  enum Kind : int { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  int kind = Null;
  bool boolean = false;
  double number = 0;              // always finite
  std::string text;               // UTF-8
  std::vector<JsonValue> items;   // array elements, or object member values
  std::vector<std::string> keys;  // object member names, parallel to items

  bool isNull() const { return kind == Null; }
  bool isObject() const { return kind == Object; }
  bool isArray() const { return kind == Array; }
  bool isString() const { return kind == String; }
  bool isNumber() const { return kind == Number; }
  bool isBool() const { return kind == Boolean; }

  // First member whose key equals name byte for byte; null when not an object or absent.
  const JsonValue* find(std::string_view name) const;

  // Forgiving getters: a missing or mistyped member gives the empty or zero value.
  std::string getString(std::string_view name) const;
  bool getBool(std::string_view name) const;
  double getNumber(std::string_view name) const;
  int getInt(std::string_view name) const;
};

namespace app {

inline constexpr int kJsonMaxDepth = 64;

// Parses the whole text; true when exactly one value and only white space follow.
// On false, out holds a partial tree and must be ignored.
bool parseJson(std::string_view text, JsonValue& out);

// The text as a JSON string literal, quotes included.
std::string jsonQuote(std::string_view text);

// A flat object: string members, then integer members, no spaces.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& strings,
                       const std::vector<std::pair<std::string, int>>& integers = {});

// Number formatting used by getString: "%lld" for integral values inside the 64-bit range,
// otherwise "%g"; independent of the C locale.
std::string jsonNumberText(double v);

// A number converted to int: truncated toward zero and clamped to the int range.
int jsonNumberToInt(double v);

// Wipes every string value of a tree (keys stay): a parsed reply or file holds its secrets there.
void secureWipe(JsonValue& value);

}  // namespace app
