// The form stream reader over hand-made streams: value tags, object flags, text decoding, the
// defensive limits, and the typed getters.
#include "resources/form_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// A short string is a length byte and then the bytes, so ss("hi") is 02 68 69. The length has one
// byte, so s must stay within 255 bytes.
Bytes ss(std::string_view s) { return Bytes(1, char(s.size())) + std::string(s); }
// The n low bytes of v, least significant first. A negative value cast to uint64_t keeps its two's
// complement form, as I64 needs.
Bytes le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  return b;
}
// One byte with the value t. It serves as a value tag and also as the list byte that opens a
// collection item.
Bytes tag(int t) { return Bytes(1, char(t)); }
Bytes prop(std::string_view name, const Bytes& value) { return ss(name) + value; }
// An object: class, name, properties, children.
Bytes object(std::string_view cls, std::string_view name, const Bytes& props, const Bytes& children = {}) {
  // The first zero ends the properties, the second ends the children; each stands where the length
  // byte of another name would be. object("T", "", "") is thus 01 54 00 00 00.
  return ss(cls) + ss(name) + props + Bytes(1, '\0') + children + Bytes(1, '\0');
}
Bytes stream(const Bytes& root) { return "TPF0" + root; }

// Binary values point into b, so a caller that reads them must keep b alive. Names, texts and
// numbers can be used after a temporary b is gone.
std::unique_ptr<vcl::FormNode> parse(const Bytes& b) {
  return vcl::readFormStream(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// A stream with one value of every tag, a collection and a child object.
Bytes everyTag() {
  // Counts differ by tag: W counts two UTF-16 units (4 bytes), while U8 and LStr count bytes. Cur
  // is an integer of ten-thousandths, 12345 for 1.2345. Ext is a 64-bit mantissa followed by 16
  // bits of sign and exponent, here 1.0. Zero bytes close the list, the set and the collection;
  // Coll ends in two, one for its item and one for itself.
  Bytes props = prop("Null", tag(0)) + prop("List", tag(1) + tag(2) + "\x05" + tag(6) + ss("x") + Bytes(1, 0)) +
                prop("I8", tag(2) + "\xFE") + prop("I16", tag(3) + le(0x8000, 2)) + prop("I32", tag(4) + le(70000, 4)) +
                prop("Ext", tag(5) + le(0x8000000000000000ull, 8) + le(0x3FFF, 2)) + prop("Short", tag(6) + ss("hi")) +
                prop("Ident", tag(7) + ss("alTop")) + prop("F", tag(8)) + prop("T", tag(9)) +
                prop("Bin", tag(10) + le(3, 4) + "abc") +
                prop("Set", tag(11) + ss("fsBold") + ss("fsItalic") + Bytes(1, 0)) +
                prop("LStr", tag(12) + le(4, 4) + "long") + prop("Nil", tag(13)) +
                prop("Coll", tag(14) + tag(1) + prop("Caption", tag(6) + ss("c")) + Bytes(1, 0) + Bytes(1, 0)) +
                prop("Single", tag(15) + le(0x3FC00000, 4)) + prop("Cur", tag(16) + le(12345, 8)) +
                prop("Dbl", tag(17) + le(0x4004000000000000ull, 8)) +
                prop("W", tag(18) + le(2, 4) + le(0x0627, 2) + le(0x0644, 2)) +
                prop("I64", tag(19) + le(uint64_t(-5000000000ll), 8)) + prop("U8", tag(20) + le(2, 4) + "\xD8\xA7");
  return stream(object("TForm1", "Form1", props, object("TButton", "btnOk", prop("Left", tag(2) + "\x08"))));
}

TEST(FormStream, ReadsEveryTag) {
  Bytes bytes = everyTag();  // binary values point into it
  auto root = parse(bytes);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->className, "TForm1");
  EXPECT_EQ(root->objectName, "Form1");
  // Returns a copy, so after a missing property is reported the checks read a default value
  // instead of a null pointer.
  auto get = [&](const char* n) {
    const vcl::FormValue* v = root->findProperty(n);
    EXPECT_TRUE(v) << n;
    return v ? *v : vcl::FormValue{};
  };
  EXPECT_EQ(get("Null").kind, vcl::FormValue::Null);
  vcl::FormValue list = get("List");
  ASSERT_EQ(list.kind, vcl::FormValue::List);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].integer, 5);
  EXPECT_EQ(list.items[1].text, u"x");
  // Small integers are sign-extended: FE becomes -2, and 8000 in I16 becomes -32768.
  EXPECT_EQ(get("I8").integer, -2);
  EXPECT_EQ(get("I16").integer, -32768);
  EXPECT_EQ(get("I32").integer, 70000);
  EXPECT_EQ(get("I64").integer, -5000000000ll);
  EXPECT_DOUBLE_EQ(get("Ext").number, 1.0);
  EXPECT_EQ(get("Short").text, u"hi");
  EXPECT_EQ(get("Ident").kind, vcl::FormValue::Identifier);
  EXPECT_EQ(get("Ident").text, u"alTop");
  EXPECT_EQ(get("F").kind, vcl::FormValue::Boolean);
  EXPECT_EQ(get("F").integer, 0);
  EXPECT_EQ(get("T").integer, 1);
  vcl::FormValue bin = get("Bin");
  ASSERT_EQ(bin.kind, vcl::FormValue::Binary);
  ASSERT_EQ(bin.dataLength, 3u);
  EXPECT_EQ(std::memcmp(bin.data, "abc", 3), 0);
  vcl::FormValue set = get("Set");
  ASSERT_EQ(set.kind, vcl::FormValue::Set);
  ASSERT_EQ(set.items.size(), 2u);
  EXPECT_EQ(set.items[1].text, u"fsItalic");
  EXPECT_EQ(get("LStr").text, u"long");
  EXPECT_EQ(get("Nil").kind, vcl::FormValue::Null);
  vcl::FormValue coll = get("Coll");
  ASSERT_EQ(coll.kind, vcl::FormValue::Collection);
  ASSERT_EQ(coll.collection.size(), 1u);
  EXPECT_EQ(coll.collection[0].properties.at("Caption").text, u"c");
  EXPECT_FLOAT_EQ(float(get("Single").number), 1.5f);
  EXPECT_DOUBLE_EQ(get("Cur").number, 1.2345);
  EXPECT_DOUBLE_EQ(get("Dbl").number, 2.5);
  EXPECT_EQ(get("W").text, u"\u0627\u0644");
  EXPECT_EQ(get("U8").text, u"\u0627");
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0]->objectName, "btnOk");
  EXPECT_EQ(vcl::propInt(*root->children[0], "Left", 0), 8);
}

TEST(FormStream, TruncationAnywhereYieldsNull) {
  Bytes full = everyTag();
  // The full stream has to parse first, so that a failure in the loop comes from the cut alone.
  // The longest prefix lacks just the zero that ends the root's children, and even that must not
  // yield a partial tree.
  ASSERT_TRUE(parse(full));
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(parse(full.substr(0, n))) << "prefix of " << n << " bytes";
  }
}

// Streams that must parse like a reference, or fail.
struct Case {
  const char* what;
  Bytes stream;
  bool parses;
};

TEST(FormStream, TableOfCases) {
  Bytes plain = object("TPanel", "p", prop("Left", tag(2) + "\x01"));
  // Some cases aim at arithmetic: 0x80000001 UTF-16 units double to 0x100000002 bytes, which is 2
  // in 32 bits, and two bytes do follow, so a 32-bit product would accept it. In the order number
  // case, tag 3 with 9 comes before the list byte, then one zero ends the empty item and one ends
  // the collection.
  std::vector<Case> cases = {
      {"three bytes", "TPF", false},
      {"empty", "", false},
      {"bad magic", "TPF1" + plain, false},
      {"plain object", stream(plain), true},
      {"flags 0xF2 with a child position", stream(Bytes("\xF2") + tag(2) + "\x03" + plain), true},
      {"flags 0xF2 with a 32-bit position", stream(Bytes("\xF2") + tag(4) + le(7, 4) + plain), true},
      {"flags 0xF1 consume nothing more", stream("\xF1" + plain), true},
      {"flags 0xF4 consume nothing more", stream("\xF4" + plain), true},
      {"flags 0xF2 without its value", stream("\xF2"), false},
      {"bytes after the root are ignored", stream(plain) + "garbage\xFF", true},
      {"tag 21 is an error", stream(object("T", "", prop("X", tag(21)))), false},
      {"tag 255 is an error", stream(object("T", "", prop("X", tag(255)))), false},
      {"collection item without the list byte", stream(object("T", "", prop("C", tag(14) + tag(6) + Bytes(1, 0)))),
       false},
      {"collection item with an order number",
       stream(object("T", "", prop("C", tag(14) + tag(3) + le(9, 2) + tag(1) + Bytes(2, 0)))), true},
      {"wide string count past the end", stream(object("T", "", prop("W", tag(18) + le(0xFFFFFFFFu, 4)))), false},
      {"wide string count x 2 wraps 32 bits", stream(object("T", "", prop("W", tag(18) + le(0x80000001u, 4) + "ab"))),
       false},
      {"binary length past the end", stream(object("T", "", prop("B", tag(10) + le(0xFFFFFFF0u, 4) + "ab"))), false},
      {"long string length past the end", stream(object("T", "", prop("S", tag(12) + le(100, 4) + "ab"))), false},
      {"set without its terminator", stream(object("T", "", prop("S", tag(11) + ss("a")))), false},
      {"properties without their terminator", "TPF0" + ss("T") + ss("n") + prop("A", tag(8)), false},
      {"children without their terminator", "TPF0" + ss("T") + ss("n") + Bytes(1, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bool(parse(c.stream)), c.parses) << c.what;
  }
}

TEST(FormStream, FlagsPrefixParsesLikePlainObject) {
  Bytes plain = object("TPanel", "p", prop("Left", tag(2) + "\x01"), object("TLabel", "l", ""));
  // F2 and F7 have the bit of value 2 set and are followed by a tagged integer, the child
  // position; F1 and F4 lack that bit and nothing follows them. In all four the class name comes
  // next.
  for (Bytes prefix :
       {Bytes("\xF2") + tag(2) + "\x03", Bytes("\xF1"), Bytes("\xF4"), Bytes("\xF7") + tag(2) + Bytes(1, 0)}) {
    auto a = parse(stream(plain));
    auto b = parse(stream(prefix + plain));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->className, "TPanel");
    EXPECT_EQ(b->objectName, "p");
    EXPECT_EQ(vcl::propInt(*b, "Left", 0), 1);
    ASSERT_EQ(b->children.size(), 1u);
    EXPECT_EQ(b->children[0]->className, "TLabel");
  }
}

TEST(FormStream, CollectionOrderNumbersAreIgnored) {
  Bytes item = prop("Caption", tag(6) + ss("A")) + Bytes(1, 0);
  // The items carry order numbers in two widths, 0 with tag 2 and 1 with tag 4, each placed before
  // the list byte.
  auto with = parse(stream(object(
      "T", "",
      prop("C", tag(14) + tag(2) + Bytes(1, 0) + tag(1) + item + tag(4) + le(1, 4) + tag(1) + item + Bytes(1, 0)))));
  auto without = parse(stream(object("T", "", prop("C", tag(14) + tag(1) + item + tag(1) + item + Bytes(1, 0)))));
  ASSERT_TRUE(with && without);
  const auto& a = with->findProperty("C")->collection;
  const auto& b = without->findProperty("C")->collection;
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[1].properties.at("Caption").text, b[1].properties.at("Caption").text);
}

TEST(FormStream, RepeatedNamesKeepFirstForLookupLastInCollectionItem) {
  auto root = parse(stream(
      object("T", "",
             prop("Left", tag(2) + "\x01") + prop("Left", tag(2) + "\x02") +
                 prop("C", tag(14) + tag(1) + prop("W", tag(2) + "\x05") + prop("W", tag(2) + "\x06") + Bytes(2, 0)))));
  ASSERT_TRUE(root);
  // An object keeps its properties in stream order with repeats, so Left, Left and C make 3, and
  // the lookup returns the first Left, 1. A collection item maps names to values, so the later W,
  // 6, replaces 5.
  EXPECT_EQ(root->properties.size(), 3u);
  EXPECT_EQ(root->findProperty("Left")->integer, 1);
  EXPECT_EQ(root->findProperty("C")->collection[0].properties.at("W").integer, 6);
  EXPECT_EQ(root->findProperty("left"), nullptr);
}

TEST(FormStream, TextDecoding) {
  // String bytes are read as UTF-8 if the whole string is valid, else as code page 1256. C7 alone
  // is a lead byte without its follower, so it falls back and becomes U+0627. In Mixed the entire
  // string falls back, not just the part after 'a'. C0 80 is an overlong zero, refused even under
  // the UTF-8 tag 20.
  auto root =
      parse(stream(object("T", "",
                          prop("S", tag(6) + ss("\xC7")) + prop("I", tag(7) + ss("\xC7")) +
                              prop("U", tag(6) + ss("\xD8\xA7")) + prop("Mixed", tag(12) + le(3, 4) + "a\xE1\xC7") +
                              prop("Overlong", tag(20) + le(2, 4) + "\xC0\x80") + prop("Empty", tag(6) + ss("")))));
  ASSERT_TRUE(root);
  EXPECT_EQ(vcl::propText(*root, "S", u""), u"\u0627");  // code page 1256
  EXPECT_EQ(vcl::propText(*root, "I", u""), u"\u00C7");  // identifier bytes as they are
  EXPECT_EQ(vcl::propText(*root, "U", u""), u"\u0627");  // valid UTF-8
  EXPECT_EQ(vcl::propText(*root, "Mixed", u""), u"a\u0644\u0627");
  EXPECT_EQ(vcl::propText(*root, "Overlong", u""), u"\u06C1\u20AC");  // invalid UTF-8 falls back too
  // The property exists, so its empty text is returned rather than the default.
  EXPECT_EQ(vcl::propText(*root, "Empty", u"x"), u"");
}

TEST(FormStream, NestingDepthIsLimited) {
  // Writes depth list tags, one integer in the innermost list, then a zero for each list.
  auto nestedLists = [](int depth) {
    Bytes v;
    for (int i = 0; i < depth; ++i) v += tag(1);
    v += tag(2) + "\x01";
    for (int i = 0; i < depth; ++i) v += Bytes(1, 0);
    return stream(object("T", "", prop("L", v)));
  };
  // Wraps from the inside out: each round makes the object so far the child of a new one, giving
  // depth + 1 objects.
  auto nestedObjects = [](int depth) {
    Bytes o = object("T", "leaf", "");
    for (int i = 0; i < depth; ++i) o = object("T", "n", "", o);
    return stream(o);
  };
  // These four streams are well formed, so depth alone explains the refusals. The test fixes that
  // 40 levels pass and 1000 do not, and leaves the exact limit open.
  EXPECT_TRUE(parse(nestedLists(40)));
  EXPECT_FALSE(parse(nestedLists(1000)));
  EXPECT_TRUE(parse(nestedObjects(40)));
  EXPECT_FALSE(parse(nestedObjects(1000)));
}

TEST(FormStream, ExtendedFloat) {
  // The arguments are the mantissa with its leading one stored, then the sign and a 15-bit
  // exponent with bias 16383. Below, A000000000000000 stands for 1.25 and C000 for a negative
  // number with exponent 1, so the result is -1.25 x 2 = -2.5.
  EXPECT_EQ(vcl::extendedToDouble(0, 0), 0.0);
  // A sign bit with a zero mantissa may give -0.0, which compares equal to 0.0.
  EXPECT_EQ(vcl::extendedToDouble(0, 0x8000), 0.0);
  EXPECT_DOUBLE_EQ(vcl::extendedToDouble(0x8000000000000000ull, 0x3FFF), 1.0);
  EXPECT_DOUBLE_EQ(vcl::extendedToDouble(0xA000000000000000ull, 0xC000), -2.5);
  EXPECT_DOUBLE_EQ(vcl::extendedToDouble(0xC90FDAA22168C235ull, 0x4000), 3.14159265358979323846);
  EXPECT_TRUE(std::isinf(vcl::extendedToDouble(0x8000000000000000ull, 0x7FFF)));
  EXPECT_EQ(vcl::extendedToDouble(1, 1), 0.0);  // far below the double range
}

TEST(FormStream, TypedGetters) {
  auto root = parse(stream(object("T", "",
                                  prop("Int", tag(19) + le(0x100000005ull, 8)) + prop("Neg", tag(2) + "\xFF") +
                                      prop("Flt", tag(17) + le(0xC007333333333333ull, 8)) +   // -2.9
                                      prop("Huge", tag(17) + le(0x7FF0000000000000ull, 8)) +  // +inf
                                      prop("Nan", tag(17) + le(0x7FF8000000000000ull, 8)) + prop("T", tag(9)) +
                                      prop("IdTrue", tag(7) + ss("True")) + prop("IdLower", tag(7) + ss("true")) +
                                      prop("StrTrue", tag(6) + ss("True")) +
                                      prop("Wide", tag(18) + le(2, 4) + le(0x0141, 2) + le(0x41, 2)) +
                                      prop("Set", tag(11) + ss("fsBold") + Bytes(1, 0)) +
                                      prop("List", tag(1) + tag(7) + ss("akLeft") + tag(2) + "\x01" + Bytes(1, 0)))));
  ASSERT_TRUE(root);
  const vcl::FormNode& n = *root;
  EXPECT_EQ(vcl::propInt(n, "Int", 0), 5);  // low 32 bits
  EXPECT_EQ(vcl::propInt(n, "Neg", 0), -1);
  EXPECT_EQ(vcl::propInt(n, "Flt", 0), -2);  // toward zero
  // Converting infinity to int is undefined in C++, so the getter has to clamp before a cast. NaN
  // has no nearest integer and gives the default.
  EXPECT_EQ(vcl::propInt(n, "Huge", 0), INT_MAX);
  EXPECT_EQ(vcl::propInt(n, "Nan", 7), 7);
  EXPECT_EQ(vcl::propInt(n, "T", 0), 1);
  EXPECT_EQ(vcl::propInt(n, "StrTrue", 9), 9);
  EXPECT_EQ(vcl::propInt(n, "Absent", 42), 42);

  EXPECT_TRUE(vcl::propBool(n, "T", false));
  EXPECT_TRUE(vcl::propBool(n, "Int", false));
  // An identifier counts as a boolean: the exact spelling "True" is true, and "true" gives false
  // even though the default passed is true.
  EXPECT_TRUE(vcl::propBool(n, "IdTrue", false));
  EXPECT_FALSE(vcl::propBool(n, "IdLower", true));
  EXPECT_TRUE(vcl::propBool(n, "StrTrue", true));  // a string is not a boolean: the default
  EXPECT_FALSE(vcl::propBool(n, "StrTrue", false));
  EXPECT_TRUE(vcl::propBool(n, "Flt", true));

  EXPECT_EQ(vcl::propText(n, "IdTrue", u"d"), u"True");
  EXPECT_EQ(vcl::propText(n, "Int", u"d"), u"d");
  EXPECT_EQ(vcl::propIdent(n, "Wide"), "\x41\x41");  // U+0141 cut to its low byte
  EXPECT_EQ(vcl::propIdent(n, "Int"), "");

  EXPECT_TRUE(vcl::propSetHas(n, "Set", "fsBold"));
  EXPECT_FALSE(vcl::propSetHas(n, "Set", "fsbold"));
  // A list is searched like a set and its integer item does no harm. A lone identifier is not a
  // set, even when it holds the very name asked for.
  EXPECT_TRUE(vcl::propSetHas(n, "List", "akLeft"));
  EXPECT_FALSE(vcl::propSetHas(n, "IdTrue", "True"));
}

}  // namespace
