// The form compiler and the reader agree: tests/forms/every_kind.form, compiled by the build with
// tools/assetc, is read back here and every value compared with what the description says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "every_kind_form.inc"
#include "resources/form_stream.h"

namespace {

// Reads the compiled form anew for each test and keeps the tree in root. Binary values point into
// kEveryKindForm, which outlives the fixture.
class FormRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    root = vcl::readFormStream(kEveryKindForm, kEveryKindFormSize);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use root without a
    // null check.
    ASSERT_TRUE(root);
  }
  const vcl::FormValue& value(const char* name) {
    const vcl::FormValue* v = root->findProperty(name);
    if (!v) ADD_FAILURE() << "no property " << name;
    // After a missing property is reported the caller still gets a reference and the test goes on;
    // the object is static so that the reference stays valid.
    static const vcl::FormValue none;
    return v ? *v : none;
  }
  std::unique_ptr<vcl::FormNode> root;
};

// The kind is Integer whatever width was stored. The values step through the widths: 1234 needs 16
// bits, -100000 needs 32 and 5000000000 needs more.
TEST_F(FormRoundTrip, Integers) {
  struct {
    const char* name;
    int64_t value;
  } cases[] = {{"Int8", -7}, {"Int16", 1234}, {"Int32", -100000}, {"Int64", 5000000000ll}, {"Hex", 127}};
  for (const auto& c : cases) {
    EXPECT_EQ(value(c.name).kind, vcl::FormValue::Integer) << c.name;
    EXPECT_EQ(value(c.name).integer, c.value) << c.name;
  }
  // The compiler picks the smallest tag; the stream must hold an 8-byte integer for Int64.
  const char key[] = "\x05Int64";
  // The name is stored as the length byte 5 and "Int64". Searching for key up to key + 6 leaves
  // out the literal's closing zero, because the tag follows the name directly.
  const uint8_t* end = kEveryKindForm + kEveryKindFormSize;
  const uint8_t* p = std::search(kEveryKindForm, end, key, key + 6);
  ASSERT_NE(p, end);
  // The tag comes after the six bytes of the name, so one more byte must exist before p[6] is
  // read.
  ASSERT_GT(end - p, 6);
  EXPECT_EQ(p[6], 19);
}

TEST_F(FormRoundTrip, Floats) {
  struct {
    const char* name;
    double value;
  } cases[] = {{"Extended", 3.14159265358979323846},
               {"Tiny", 0.000001},
               {"Negative", -2.5},
               {"Single", 0.5},
               {"Double", 0.1},
               {"Money", 12.3456}};
  // EXPECT_DOUBLE_EQ allows a few units in the last place, which leaves room for rounding when a
  // value passes through another float format.
  for (const auto& c : cases) {
    EXPECT_EQ(value(c.name).kind, vcl::FormValue::Float) << c.name;
    EXPECT_DOUBLE_EQ(value(c.name).number, c.value) << c.name;
  }
}

TEST_F(FormRoundTrip, Strings) {
  struct {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"Plain", u"Hello"},
      {"Quote", u"It's"},
      {"Joined", u"Line one\r\nLine two"},
      {"Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645"},
      {"Long", std::u16string(96, u'a') + std::u16string(96, u'b') + std::u16string(92, u'c')},
      {"Wide", u"Wide \U0001F600 text"},
      {"Lone", std::u16string(1, char16_t(0xD83D))},
      {"Utf8", u"\u0635\u0648\u062A"},
      {"Legacy", u"\u0633\u0644\u0627\u0645"},
  };
  // Long has 96 + 96 + 92 = 284 characters, past the 255 that a one-byte length can hold. Lone is
  // half of a surrogate pair and must survive unpaired.
  for (const auto& c : cases) {
    EXPECT_EQ(value(c.name).kind, vcl::FormValue::String) << c.name;
    EXPECT_EQ(value(c.name).text, c.text) << c.name;
  }
}

TEST_F(FormRoundTrip, IdentifiersBooleansNullsSetsAndLists) {
  EXPECT_EQ(value("Align").kind, vcl::FormValue::Identifier);
  EXPECT_EQ(vcl::propIdent(*root, "Align"), "alClient");
  EXPECT_EQ(value("Visible").kind, vcl::FormValue::Boolean);
  // The defaults here are the opposite of the expected values, so a property that is missing or
  // not understood fails the check.
  EXPECT_TRUE(vcl::propBool(*root, "Visible", false));
  EXPECT_FALSE(vcl::propBool(*root, "Enabled", true));
  EXPECT_EQ(value("Nothing").kind, vcl::FormValue::Null);
  EXPECT_EQ(value("Empty").kind, vcl::FormValue::Null);
  // "Font.Style" is one property name with a dot in it, not a path through nested objects.
  EXPECT_TRUE(vcl::propSetHas(*root, "Font.Style", "fsBold"));
  EXPECT_TRUE(vcl::propSetHas(*root, "Font.Style", "fsItalic"));
  EXPECT_FALSE(vcl::propSetHas(*root, "Font.Style", "fsUnderline"));
  const vcl::FormValue& list = value("Items.Strings");
  ASSERT_EQ(list.kind, vcl::FormValue::List);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].text, u"one");
  EXPECT_EQ(list.items[1].text, u"two");
  EXPECT_EQ(list.items[2].integer, 3);
}

TEST_F(FormRoundTrip, CollectionsAndBinary) {
  const vcl::FormValue& cols = value("Columns");
  ASSERT_EQ(cols.kind, vcl::FormValue::Collection);
  ASSERT_EQ(cols.collection.size(), 2u);
  EXPECT_EQ(cols.collection[0].properties.at("Caption").text, u"Name");
  EXPECT_EQ(cols.collection[0].properties.at("Width").integer, 120);
  EXPECT_EQ(cols.collection[1].properties.at("Caption").text, u"Key");
  EXPECT_EQ(cols.collection[1].properties.at("Width").integer, 90);  // the last of a repeated name

  const vcl::FormValue& data = value("Data");
  ASSERT_EQ(data.kind, vcl::FormValue::Binary);
  ASSERT_EQ(data.dataLength, 4u);
  EXPECT_EQ(std::memcmp(data.data, "\x00\x01\xFE\xFF", 4), 0);

  // A picture property: the graphic's class name as a short string, then the file's bytes.
  const vcl::FormValue& pic = value("Picture.Data");
  ASSERT_EQ(pic.kind, vcl::FormValue::Binary);
  // The length byte 9 and the class name take 10 bytes and the file 15, so 25 bytes come back: the
  // reader strips nothing.
  std::string expected = std::string("\x09TPngImage") + "\x89PNG\r\n\x1a\nfixture";
  ASSERT_EQ(pic.dataLength, expected.size());
  EXPECT_EQ(std::memcmp(pic.data, expected.data(), expected.size()), 0);
}

TEST_F(FormRoundTrip, ObjectsWithFlags) {
  EXPECT_EQ(root->className, "TFrmKinds");
  EXPECT_EQ(root->objectName, "frmKinds");
  // The size checks are fatal because the lines after them index into children.
  ASSERT_EQ(root->children.size(), 1u);
  const vcl::FormNode& inner = *root->children[0];
  EXPECT_EQ(inner.className, "TPanel");
  EXPECT_EQ(vcl::propText(inner, "Caption"), u"Inner");
  ASSERT_EQ(inner.children.size(), 2u);
  EXPECT_EQ(inner.children[0]->objectName, "lblDeep");
  EXPECT_EQ(vcl::propText(*inner.children[0], "Caption"), u"Deep");
  EXPECT_EQ(inner.children[1]->className, "TFrame");
}

}  // namespace
