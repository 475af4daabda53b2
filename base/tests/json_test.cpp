/*
 * Tests the JSON reader, the value tree it fills, the getters, the writers and the wipe. The first
 * tests fix which texts parseJson accepts and how numbers, escapes and long strings come out of
 * it. The next ones copy, move, build and wipe JsonValue trees and check that each result stands
 * on its own, without the tree it came from. The last ones pin the text and integer forms of the
 * getters, the quoting, and what a wipe leaves behind.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "base/json.h"

namespace {

bool parses(const std::string& text) {
  JsonValue v;
  return app::parseJson(text, v);
}

// nested(3) gives "[[[]]]". The outermost array counts as depth 0, so nested(65) has its innermost
// array at depth 64.
std::string nested(int arrays) { return std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']'); }

// The accepted number forms are wider than standard JSON: a leading plus, leading zeros and a
// point with digits on one side only all pass, while a point alone or an exponent without digits
// fails. A number too large for a double refuses the whole text, but one too small is read as
// zero. An object uses up a level of depth too, so inside one only 64 nested arrays fit.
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

// Duplicate keys are all kept: keys() lists b, a, b in text order, and find gives the first b, the
// array, not the later 3.
TEST(JsonParse, BuildsTreeInTextOrderWithDuplicates) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"b":[1,"x",null,true,{"z":false}],"a":2,"b":3})", v));
  ASSERT_EQ(v.kind(), JsonValue::Object);
  ASSERT_EQ(v.keys().size(), 3u);
  EXPECT_EQ(v.keys()[0], "b");
  EXPECT_EQ(v.keys()[1], "a");
  const JsonValue* b = v.find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->kind(), JsonValue::Array);  // first of the duplicates
  ASSERT_EQ(b->items().size(), 5u);
  EXPECT_EQ(b->items()[0].number(), 1);
  EXPECT_EQ(b->items()[1].text(), "x");
  EXPECT_EQ(b->items()[2].kind(), JsonValue::Null);
  EXPECT_TRUE(b->items()[3].boolean());
  EXPECT_EQ(b->items()[4].kind(), JsonValue::Object);
  EXPECT_TRUE(b->items()[4].keys().size() == 1 && b->items()[4].keys()[0] == "z");
  EXPECT_EQ(v.getInt("a"), 2);
}

// Numbers are read correctly rounded, bit for bit the double nearest the decimal (what strtod gives
// in the C locale where it rounds correctly; the reference here is std::from_chars, which does on
// every platform): the short conversions of the common forms and the full one alike.
TEST(JsonParse, NumbersAreCorrectlyRounded) {
  auto same = [](const std::string& text) {
    JsonValue v;
    if (!app::parseJson(text, v) || !v.isNumber()) return ::testing::AssertionFailure() << text << " not read";
    // from_chars takes no leading plus, though the reader does, so the reference starts after it.
    const char* from = text.c_str() + (text[0] == '+');
    double want = 0;
    const auto r = std::from_chars(from, text.c_str() + text.size(), want);
    // from_chars leaves want alone when out of range. An overflow can't get here, because the
    // reader has already refused such a text above.
    if (r.ec == std::errc::result_out_of_range) want = 0;  // underflow, as strtod gives
    const double got = v.number();
    // The bits are compared because == would take -0 and 0 as equal.
    if (std::memcmp(&want, &got, sizeof got) != 0)
      return ::testing::AssertionFailure() << text << ": " << got << " instead of " << want;
    return ::testing::AssertionSuccess();
  };
  // Among these are hard cases for rounding: 9007199254740993 is 2^53 + 1, exactly halfway between
  // two doubles, and goes to the even one, 9007199254740992. The ones near 1e-308 and 1e-324 lie
  // in the subnormal range, where a double has fewer bits left.
  for (const char* text : {"0", "-0", "-0.0", "7", "007", "123456789012345678", "1234567890123456789",
                           "9007199254740993", "18446744073709551617", "0.1", "-2.5", "12345.142857",
                           "0.30000000000000004", "3.141592653589793", "0.0000000000000000000001",
                           "123456789012.345678", "1.7976931348623157e308", "4.9e-324", "123.456e2", ".5", "5.",
                           "-.25", "1e-999", "+1.5", "2.2250738585072011e-308"})
    EXPECT_TRUE(same(text));
  // Random decimals of the forms the room states carry, up to 23 fraction digits.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string t = rng() % 4 ? "" : "-";
    // The bound is a random power of two from 2^0 to 2^62, so short and long whole parts both come
    // up, from a single 0 to 19 digits. One fixed bound would give nearly all long ones.
    t += std::to_string(rng() % (uint64_t(1) << (rng() % 63)));
    if (rng() % 3) {
      t += '.';
      // n starts at 0 to 22 and the loop runs down through 0, which makes 1 to 23 digits.
      for (int n = int(rng() % 23); n >= 0; --n) t += char('0' + rng() % 10);
    }
    ASSERT_TRUE(same(t));
  }
}

// The two halves of a surrogate pair join into one code point: D83D gives 0x3D and DE00 gives
// 0x200, so 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8. The hex
// digits may be of either case.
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
    EXPECT_EQ(v.kind(), JsonValue::String);
    EXPECT_EQ(v.text(), c.expect) << c.text;
  }
}

// The key with the NUL comes first in the text, so a lookup that compared only up to the NUL would
// stop at it when asked for "a" and miss the 1.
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
  // A later setlocale call may overwrite the string that old points to, so the name is copied
  // before the locale changes.
  std::string saved = old ? old : "C";
  // setlocale returns null for a locale that isn't installed, so the names are tried in turn until
  // one takes effect.
  bool changed = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") ||
                 std::setlocale(LC_NUMERIC, "German");
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"x":2.5,"y":1e20})", v));
  EXPECT_EQ(v.getNumber("x"), 2.5);
  EXPECT_EQ(v.getString("x"), "2.5");
  EXPECT_EQ(v.getString("y"), "1e+20");
  // The locale belongs to the whole process, so the tests that follow would inherit the changed
  // one.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!changed) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale only";
}

// An escaped string is written at the end of the arena's current chunk and moves on when the chunk
// fills. An array of zeros (16 bytes of tree for 2 of text) before it leaves less room in the chunk
// the longer it is: over these lengths the string meets the chunk's end at every point.
TEST(JsonParse, EscapedStringsMeetTheEndOfAChunk) {
  std::mt19937 rng(3);
  std::string plain, json;
  for (int k = 0; k < 1500; ++k) {
    switch (rng() % 6) {
      case 0: plain += '\n', json += "\\n"; break;
      case 1: plain += "\xD8\xA7", json += "\\u0627"; break;
      case 2: plain += "\xF0\x9F\x98\x80", json += "\\ud83d\\ude00"; break;
      default: plain += char('a' + k % 26), json += char('a' + k % 26);
    }
  }
  std::string zeros;
  for (size_t n = 1; n <= 2000; ++n) {
    // The array grows by one element a round: "0", then "0,0", and so on up to 2000 zeros.
    zeros += n > 1 ? ",0" : "0";
    JsonValue v;
    ASSERT_TRUE(app::parseJson("[[" + zeros + "],\"" + json + "\",\"x\\ty\"]", v)) << n;
    ASSERT_EQ(v.items().size(), 3u);
    ASSERT_EQ(v.items()[0].items().size(), n);
    ASSERT_EQ(v.items()[1].text(), plain) << n;
    // The terminator must move along with the string, since c_str() relies on it.
    ASSERT_EQ(v.items()[1].text().c_str()[plain.size()], '\0') << n;
    // A short escaped string after the long one shows that the arena is still in order once the
    // long one has been placed.
    ASSERT_EQ(v.items()[2].text(), "x\ty") << n;
  }
}

// Texts of up to 13 bytes live in the node, longer ones in the tree's arena: both sides of the
// border, as keys and values, plain and escaped, read, copied and wiped.
TEST(JsonValue, ShortAndLongTexts) {
  // With n = 13 the text t still fits in the node, while the key made of "e" and 13 more bytes is
  // 14 long and goes to the arena. One document thus holds both kinds at the border.
  for (size_t n : {0, 1, 7, 12, 13, 14, 15, 40}) {
    const std::string t(n, 'k');
    const std::string escaped = n ? "\\u003c" + t.substr(1) : "";  // "<" then n-1 bytes
    const std::string plainEscaped = n ? "<" + t.substr(1) : "";
    JsonValue v;
    const std::string doc = "{\"" + t + "\":\"" + t + "\",\"e" + escaped + "\":[\"" + escaped + "\"],\"z\":1}";
    ASSERT_TRUE(app::parseJson(doc, v)) << doc;
    ASSERT_EQ(v.keys().size(), 3u);
    EXPECT_EQ(v.keys()[0], t);
    EXPECT_EQ(v.keys()[1], "e" + plainEscaped);
    EXPECT_EQ(v.getString(t), t);
    ASSERT_NE(v.find("e" + plainEscaped), nullptr) << n;
    EXPECT_EQ(v.find("e" + plainEscaped)->items()[0].text(), plainEscaped);
    EXPECT_EQ(v.items()[0].text().c_str()[n], '\0');
    EXPECT_EQ(v.getInt("z"), 1);

    // Here the string is the root itself, with no container around it, and a move must carry its
    // text along wherever it is stored.
    JsonValue root;
    ASSERT_TRUE(app::parseJson("\"" + escaped + "\"", root));
    EXPECT_EQ(root.text(), plainEscaped);
    JsonValue moved = std::move(root);
    EXPECT_EQ(moved.text(), plainEscaped);
    EXPECT_EQ(JsonValue::makeString(t).text(), t);

    // The copy is taken before the wipe and checked after it: wiping v must not reach the bytes of
    // the copy.
    JsonValue copy = v;
    app::secureWipe(v);
    EXPECT_EQ(v.getString(t), "");
    EXPECT_EQ(v.keys()[0], t);  // keys stay
    EXPECT_EQ(v.find("e" + plainEscaped)->items()[0].text(), "");
    EXPECT_EQ(copy.getString(t), t);
    EXPECT_EQ(copy.find("e" + plainEscaped)->items()[0].text(), plainEscaped);
  }
}

// The inner block ends the life of doc, and the checks after it read only what was copied or moved
// out. A value that still pointed into the old tree would read freed memory there.
TEST(JsonValue, CopiesAndMovesOutliveTheirDocument) {
  JsonValue copy, moved, element;
  std::vector<JsonValue> many;
  {
    JsonValue doc;
    ASSERT_TRUE(app::parseJson(R"({"a":{"name":"\u0627x","list":[1,"two",{"k":true}]},"b":"bee","c":7})", doc));
    copy = *doc.find("a");
    // Copies an object from two levels down, so a subtree has to bring its own keys and texts with
    // it.
    element = doc.find("a")->find("list")->items()[2];
    for (int i = 0; i < 50; ++i) many.push_back(doc);  // the vector moves them as it grows
    JsonValue again(doc);
    moved = std::move(again);
    // A moved-from value is null, not a second owner of the tree.
    EXPECT_TRUE(again.isNull());
  }
  EXPECT_EQ(copy.getString("name"), "\xD8\xA7x");
  ASSERT_EQ(copy.find("list")->items().size(), 3u);
  EXPECT_EQ(copy.find("list")->items()[1].text(), "two");
  EXPECT_TRUE(element.getBool("k"));
  EXPECT_EQ(moved.getString("b"), "bee");
  for (const JsonValue& m : many) ASSERT_EQ(m.find("a")->getString("name"), "\xD8\xA7x");

  // A value assigned from a part of itself, and a copy that is wiped while the original is kept.
  JsonValue self = moved;
  // The source is part of the tree that the assignment replaces, so it must be copied out before
  // the old tree is released.
  self = *self.find("a");
  EXPECT_EQ(self.getString("name"), "\xD8\xA7x");
  JsonValue wiped = moved;
  app::secureWipe(wiped);
  EXPECT_EQ(wiped.getString("b"), "");
  EXPECT_EQ(moved.getString("b"), "bee");
  // A move onto itself must keep the value rather than empty it: c is still 7 afterwards.
  moved = std::move(moved);
  EXPECT_EQ(moved.getInt("c"), 7);

  // Scalars, empty containers and a string as the whole document.
  for (const char* text : {"12", "true", "null", "[]", "{}", R"("solo\n")"}) {
    JsonValue v;
    ASSERT_TRUE(app::parseJson(text, v)) << text;
    JsonValue c = v;
    EXPECT_EQ(c.kind(), v.kind()) << text;
    EXPECT_EQ(c.text(), v.text()) << text;
    EXPECT_EQ(c.number(), v.number()) << text;
    EXPECT_EQ(c.boolean(), v.boolean()) << text;
    EXPECT_TRUE(c.items().empty()) << text;
  }
}

TEST(JsonValue, BuiltInCode) {
  JsonValue list = JsonValue::makeArray();
  for (int i = 0; i < 5; ++i) {
    JsonValue entry = JsonValue::makeObject();
    // Six members grow the object's block past its first room: its keys must follow it.
    EXPECT_TRUE(entry.addMember("id", JsonValue::makeNumber(i)));
    EXPECT_TRUE(entry.addMember("name", JsonValue::makeString("user-" + std::to_string(i))));
    EXPECT_TRUE(entry.addMember("on", JsonValue::makeBool(i % 2 == 0)));
    EXPECT_TRUE(entry.addMember("n", JsonValue()));
    JsonValue tags;
    ASSERT_TRUE(app::parseJson(R"(["x","y"])", tags));
    // The first call passes an lvalue, so tags is still whole for the second call, which hands it
    // over. Both entries must then read alike.
    EXPECT_TRUE(entry.addMember("tags", tags));             // copied
    EXPECT_TRUE(entry.addMember("tags", std::move(tags)));  // handed over: a duplicate key, kept
    EXPECT_TRUE(list.append(std::move(entry)));
    // The entry was moved into the list, which leaves null here; the next round starts from a new
    // object.
    EXPECT_TRUE(entry.isNull());
  }
  // addMember works on objects and append on arrays. On another kind they return false and leave
  // the value as it was, so the string is still "t" below.
  EXPECT_FALSE(list.addMember("k", JsonValue()));
  JsonValue text = JsonValue::makeString("t");
  EXPECT_FALSE(text.append(JsonValue()));
  EXPECT_EQ(text.text(), "t");

  JsonValue root = JsonValue::makeObject();
  EXPECT_TRUE(root.addMember("users", std::move(list)));
  const JsonValue copy = root;
  // The same checks run on the built tree and on its copy, since the copy must carry over the
  // members, their order and the duplicate key.
  for (const JsonValue* r : std::initializer_list<const JsonValue*>{&root, &copy}) {
    const JsonValue* users = r->find("users");
    ASSERT_TRUE(users && users->isArray());
    ASSERT_EQ(users->items().size(), 5u);
    for (int i = 0; i < 5; ++i) {
      const JsonValue& u = users->items()[i];
      ASSERT_EQ(u.keys().size(), 6u);
      EXPECT_EQ(u.keys()[0], "id");
      EXPECT_EQ(u.keys()[5], "tags");
      EXPECT_EQ(u.getInt("id"), i);
      EXPECT_EQ(u.getString("name"), "user-" + std::to_string(i));
      EXPECT_EQ(u.getBool("on"), i % 2 == 0);
      // find tells a null member from a missing one: here it returns a pointer to a null value,
      // where a missing key gives nullptr.
      EXPECT_TRUE(u.find("n")->isNull());
      EXPECT_EQ(u.find("tags")->items()[1].text(), "y");
      // find("tags") above gives the first, copied array; index 5 is the duplicate that was handed
      // over.
      EXPECT_EQ(u.items()[5].items()[0].text(), "x");
    }
  }
  app::secureWipe(root);
  EXPECT_EQ(root.find("users")->items()[3].getString("name"), "");
  EXPECT_EQ(copy.find("users")->items()[3].getString("name"), "user-3");
}

// Whole numbers that fit a signed 64-bit integer are written as plain digits, and others with up
// to six significant digits. The entry m shows the border: it rounds to 2^63, one above the
// largest int64, and gives "9.22337e+18", while n is -2^63, which still fits and keeps all its
// digits. Null, arrays, objects and missing keys all give an empty string.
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

// getInt cuts a number toward zero, so -2.9 gives -2, and clamps to the int range: 1e20 gives
// 2147483647. From a string it skips leading white space, takes a sign and digits and stops at the
// first other character, so " 42x" gives 42 and "x1" gives 0. The boolean true gives 0, not 1.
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
  // getBool is true only for the boolean itself: neither a nonzero number nor a string such as
  // "-7" counts.
  EXPECT_FALSE(v.getBool("f"));
  EXPECT_EQ(v.getNumber("a"), 2.9);
  // getNumber doesn't read strings, unlike getInt, which finds 42 in the same member.
  EXPECT_EQ(v.getNumber("e"), 0);

  JsonValue arr;
  ASSERT_TRUE(app::parseJson("[1,2]", arr));
  // An array has no keys, so an index written as text finds nothing and the getters fall back to
  // their empty results.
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

// The 256 bytes together are not valid UTF-8, so this holds only because neither the quoter nor
// the reader checks or replaces bytes from 0x80 up.
TEST(JsonWrite, QuoteRoundTripsThroughTheReader) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  JsonValue v;
  ASSERT_TRUE(app::parseJson(app::jsonQuote(all), v));
  EXPECT_EQ(v.text(), all);
}

// The string members come first, then the integers, each in the order of its list, and keys are
// escaped just as values are.
TEST(JsonWrite, ObjectOrderAndForm) {
  EXPECT_EQ(app::jsonObject({{"k", "v"}}, {{"n", -5}}), R"({"k":"v","n":-5})");
  EXPECT_EQ(app::jsonObject({}, {}), "{}");
  EXPECT_EQ(app::jsonObject({}, {{"a", 1}, {"b", 2}}), R"({"a":1,"b":2})");
  EXPECT_EQ(app::jsonObject({{"q\"", "a\nb"}, {"x", ""}}), R"({"q\"":"a\nb","x":""})");
}

// The strings sit at the top, in an array and in an object inside that array, so the wipe must go
// down through both kinds of container. Keys and numbers stay: k is still 3.
TEST(JsonWipe, EmptiesEveryStringAndKeepsTheShape) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"privateMediaAuthToken":"secret","n":{"deep":["x",{"y":"z"}]},"k":3})", v));
  app::secureWipe(v);
  EXPECT_EQ(v.keys().size(), 3u);
  EXPECT_EQ(v.getNumber("k"), 3);
  EXPECT_EQ(v.getString("privateMediaAuthToken"), "");
  const JsonValue* deep = v.find("n")->find("deep");
  ASSERT_TRUE(deep && deep->items().size() == 2);
  EXPECT_EQ(deep->items()[0].text(), "");
  EXPECT_EQ(deep->items()[1].getString("y"), "");
}

}  // namespace
