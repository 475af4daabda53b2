#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/json.h"

namespace {

bool parses(const std::string& text) {
  JsonValue v;
  return app::parseJson(text, v);
}

std::string nested(int arrays) { return std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']'); }

TEST(JsonParse, AcceptsAndRefusesTable) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {" \t\r\n{\"a\":1} \n", true},
      {"{\"a\":1}x", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"[", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{\"a\":1, \"b\":2}", true},
      {"{\"a\":1,\"b\"}", false},
      {"", false},
      {"   ", false},
      {"true", true},
      {"tru", false},
      {"nul", false},
      {"\"abc", false},
      {"\"a\tb\"", false},  // raw tab
      {"\"a\\tb\"", true},
      {"\"\\x\"", false},  // unknown escape
      {"\"\\", false},
      {"\"\\u12\"", false},
      {"\"\\uD83D\"", false},         // lone high half
      {"\"\\uD83D\\u0041\"", false},  // high half with a non-low second unit
      {"\"\\uDE00\"", true},          // lone low half becomes U+FFFD
      {"1e999", false},
      {"-1e999", false},
      {"+1", true},
      {".5", true},
      {"5.", true},
      {"007", true},
      {"-", false},
      {"+", false},
      {".", false},
      {"1e", false},
      {"1e+", false},
      {"1.2.3", false},
      {"+-1", false},
      {"--1", false},
      {"1e-999", true},  // underflows to zero like strtod
      {"[1e5,-2.5E-3]", true},
      {nested(65), true},  // innermost array at depth 64
      {nested(66), false},
      {"{\"a\":" + nested(64) + "}", true},
      {"{\"a\":" + nested(65) + "}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parses(c.text), c.ok) << c.text;
}

TEST(JsonParse, BuildsTreeInTextOrderWithDuplicates) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"b":[1,"x",null,true,{"z":false}],"a":2,"b":3})", v));
  ASSERT_EQ(v.kind, JsonValue::Object);
  ASSERT_EQ(v.keys.size(), 3u);
  EXPECT_EQ(v.keys[0], "b");
  EXPECT_EQ(v.keys[1], "a");
  const JsonValue* b = v.find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->kind, JsonValue::Array);  // first of the duplicates
  ASSERT_EQ(b->items.size(), 5u);
  EXPECT_EQ(b->items[0].number, 1);
  EXPECT_EQ(b->items[1].text, "x");
  EXPECT_EQ(b->items[2].kind, JsonValue::Null);
  EXPECT_TRUE(b->items[3].boolean);
  EXPECT_EQ(b->items[4].kind, JsonValue::Object);
  EXPECT_TRUE(b->items[4].keys.size() == 1 && b->items[4].keys[0] == "z");
  EXPECT_EQ(v.getInt("a"), 2);
}

TEST(JsonParse, StringEscapes) {
  struct Case {
    std::string text, expect;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"}, {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uDE00")", "\xEF\xBF\xBD"},           {R"("\u0041\u00e9\u0627")", "A\xC3\xA9\xD8\xA7"},
      {R"("a\u0000b")", std::string("a\0b", 3)}, {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\xD8\xA7\xFF\"", "\xD8\xA7\xFF"},  // bytes from 0x80 copied unchanged
  };
  for (const auto& c : cases) {
    JsonValue v;
    ASSERT_TRUE(app::parseJson(c.text, v)) << c.text;
    EXPECT_EQ(v.kind, JsonValue::String);
    EXPECT_EQ(v.text, c.expect) << c.text;
  }
}

TEST(JsonParse, NulBytesSurviveInKeysAndLookups) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"a\u0000b":"x\u0000y","a":1})", v));
  std::string key("a\0b", 3);
  ASSERT_NE(v.find(key), nullptr);
  EXPECT_EQ(v.getString(key), std::string("x\0y", 3));
  EXPECT_EQ(v.getInt("a"), 1);
  EXPECT_EQ(app::jsonQuote(std::string("x\0y", 3)), "\"x\\u0000y\"");
}

TEST(JsonParse, NumbersIgnoreTheCLocale) {
  // A locale with a decimal comma must not change what is read or written.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  bool changed = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") ||
                 std::setlocale(LC_NUMERIC, "German");
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"x":2.5,"y":1e20})", v));
  EXPECT_EQ(v.getNumber("x"), 2.5);
  EXPECT_EQ(v.getString("x"), "2.5");
  EXPECT_EQ(v.getString("y"), "1e+20");
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!changed) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale only";
}

TEST(JsonGetters, StringForms) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(
      R"({"a":3.0,"b":2.5,"c":1e15,"d":1e20,"e":-1e20,"f":true,"g":false,"h":null,"i":[1],"j":{},
          "k":"txt","l":-0.0,"m":9.2233720368547758e18,"n":-9223372036854775808,"o":1.5e-7,"p":123456789})",
      v));
  struct Case {
    const char* key;
    const char* expect;
  } cases[] = {{"a", "3"},
               {"b", "2.5"},
               {"c", "1000000000000000"},
               {"d", "1e+20"},
               {"e", "-1e+20"},
               {"f", "true"},
               {"g", "false"},
               {"h", ""},
               {"i", ""},
               {"j", ""},
               {"k", "txt"},
               {"l", "0"},
               {"m", "9.22337e+18"},
               {"n", "-9223372036854775808"},
               {"o", "1.5e-07"},
               {"p", "123456789"},
               {"missing", ""}};
  for (const auto& c : cases) EXPECT_EQ(v.getString(c.key), c.expect) << c.key;
}

TEST(JsonGetters, IntBoolNumberForms) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(
      R"({"a":2.9,"b":-2.9,"c":1e20,"d":-1e20,"e":" 42x","f":"-7","g":"x1","h":"99999999999","i":true,
          "j":"-99999999999","k":"+5","l":"\n\t 3"})",
      v));
  struct Case {
    const char* key;
    int expect;
  } cases[] = {{"a", 2},      {"b", -2},         {"c", 2147483647}, {"d", -2147483647 - 1}, {"e", 42}, {"f", -7},
               {"g", 0},      {"h", 2147483647}, {"i", 0},          {"j", -2147483647 - 1}, {"k", 5},  {"l", 3},
               {"missing", 0}};
  for (const auto& c : cases) EXPECT_EQ(v.getInt(c.key), c.expect) << c.key;
  EXPECT_TRUE(v.getBool("i"));
  EXPECT_FALSE(v.getBool("a"));
  EXPECT_FALSE(v.getBool("f"));
  EXPECT_EQ(v.getNumber("a"), 2.9);
  EXPECT_EQ(v.getNumber("e"), 0);

  JsonValue arr;
  ASSERT_TRUE(app::parseJson("[1,2]", arr));
  EXPECT_EQ(arr.find("0"), nullptr);
  EXPECT_EQ(arr.getString("a"), "");
  EXPECT_FALSE(arr.getBool("a"));
  EXPECT_EQ(arr.getNumber("a"), 0);
  EXPECT_EQ(arr.getInt("a"), 0);
}

TEST(JsonWrite, QuoteTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\x01"
       "b",
       "\"a\\u0001b\""},
      {"\x08", "\"\\u0008\""},
      {"\x0c\x1f", "\"\\u000c\\u001f\""},
      {"\t\n\r", "\"\\t\\n\\r\""},
      {"\"\\/", "\"\\\"\\\\/\""},
      {"\x7f\xD8\xA7", "\"\x7f\xD8\xA7\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::jsonQuote(c.in), c.out);
}

TEST(JsonWrite, QuoteRoundTripsThroughTheReader) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  JsonValue v;
  ASSERT_TRUE(app::parseJson(app::jsonQuote(all), v));
  EXPECT_EQ(v.text, all);
}

TEST(JsonWrite, ObjectOrderAndForm) {
  EXPECT_EQ(app::jsonObject({{"k", "v"}}, {{"n", -5}}), R"({"k":"v","n":-5})");
  EXPECT_EQ(app::jsonObject({}, {}), "{}");
  EXPECT_EQ(app::jsonObject({}, {{"a", 1}, {"b", 2}}), R"({"a":1,"b":2})");
  EXPECT_EQ(app::jsonObject({{"q\"", "a\nb"}, {"x", ""}}), R"({"q\"":"a\nb","x":""})");
}

TEST(JsonWipe, EmptiesEveryStringAndKeepsTheShape) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"privateMediaAuthToken":"secret","n":{"deep":["x",{"y":"z"}]},"k":3})", v));
  app::secureWipe(v);
  EXPECT_EQ(v.keys.size(), 3u);
  EXPECT_EQ(v.getNumber("k"), 3);
  EXPECT_EQ(v.getString("privateMediaAuthToken"), "");
  const JsonValue* deep = v.find("n")->find("deep");
  ASSERT_TRUE(deep && deep->items.size() == 2);
  EXPECT_EQ(deep->items[0].text, "");
  EXPECT_EQ(deep->items[1].getString("y"), "");
}

}  // namespace
