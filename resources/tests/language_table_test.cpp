// The language table: parsing L:LANG, the text-table votes, the four lookups in both languages, the
// form translation pass and its suspension while a form is built.
#include "resources/language_table.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/asset_pack.h"
#include "resources/form_stream.h"
#include "resources/language.h"

namespace {

// Seventeen form rows and four resource strings have three TABs; the three lines from "too" on do
// not. Send has three rows and Save two to exercise the votes. A new row changes the counts that
// ParsesRowsFieldsAndEscapes expects.
const char kTable[] =
    "TfrmLogin\tCaption\tLogin\tدخول\n"
    "TfrmLogin\tbtnOK.Caption\t&OK\tموافق\n"
    "TfrmLogin\tpnlTop.lblName.Caption\tName\tالاسم\n"
    "TfrmLogin\tpnlTop.lblName.Hint\tYour name\t\n"
    "TfrmLogin\tcmbTime.Items.Strings\tOne hour\\+Two hours\tساعة\\^ساعتان\n"
    "TfrmLogin\tmemo.Lines.Strings\tKeep\tKeep\n"
    "TfrmLogin\tLV.Columns.(1).Caption\tKey\tالمفتاح\n"
    "TfrmLogin\tedtName.TextHint\tType here\tاكتب هنا\n"
    "TfrmLogin\tedtName.Text\tx\tس\n"
    "TFrmMain\tbtnClose.Caption\t&Close\tإغلاق\n"
    "TFrmMain\tbtnA.Caption\tSend\tإرسال\n"
    "TFrmMain\tbtnB.Caption\tSend\tأرسل\n"
    "TFrmMain\tbtnC.Caption\tSend\tأرسل\n"
    "TFrmMain\tbtnD.Caption\tSave\tحفظ\n"
    "TFrmMain\tbtnE.Caption\tSave\tاحفظ\n"
    "TFrmMain\tbtnF.Caption\tKeep&\tأبق&\n"
    "TFrmMain\tbtnG.Caption\tCancel\tتراجع\n"
    "ResourceStrings\tUnitLogin_rsErrUN\tPlease Enter valid name\tيرجى كتابة اسم صحيح\n"
    "ResourceStrings\tUnitMain_rsJND\t has joined the room.\t\n"
    "ResourceStrings\tUnitMain_rsLines\tOne\\#10Two\\+Three\\x\tواحد\tمع تاب\n"
    "too\tfew\tfields\n"
    "no tabs at all\n"
    "\n"
    "ResourceStrings\tUnitMain_rsLast\tLast line\tالأخير";  // no final LF

// Installs kTable as the process-wide table and switches to Arabic (1). TearDown restores the
// language but leaves the table in place, so a test that needs the pack's table has to run before
// this fixture is first used.
class LanguageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    app::setLanguageTable(app::parseLanguageTable(kTable));
    app::uiLanguage = 1;
  }
  void TearDown() override { app::uiLanguage = 0; }
};

vcl::FormValue str(std::u16string t) {
  vcl::FormValue v;
  v.kind = vcl::FormValue::String;
  v.text = std::move(t);
  return v;
}

vcl::FormValue list(std::initializer_list<std::u16string> items) {
  vcl::FormValue v;
  v.kind = vcl::FormValue::List;
  for (const auto& i : items) v.items.push_back(str(i));
  return v;
}

// An object without properties or children. Tests add those before std::move hands the node to its
// parent, since the pointer is null afterwards.
std::unique_ptr<vcl::FormNode> node(std::string cls, std::string name) {
  auto n = std::make_unique<vcl::FormNode>();
  n->className = std::move(cls);
  n->objectName = std::move(name);
  return n;
}

TEST(LanguageTablePack, LoadsFromThePackOnFirstUse) {
  // A pack with one entry, L:LANG; this test runs first in the binary, before any table is set.
  std::string lang = "ResourceStrings\tUnitX_rsHi\tHi\tأهلا\n";
  // The explicit length 8 keeps the zero bytes of the count, here 1; a plain literal conversion
  // would stop at the first zero.
  std::string pack = std::string("IPK1\x01\0\0\0", 8);
  std::string name = "L:LANG";
  name.resize(56, '\0');
  // The header of 8 bytes and one row of 72 put the data at 80.
  uint64_t offset = 8 + 72, size = lang.size();
  pack += name;
  for (uint64_t v : {offset, size})
    for (int i = 0; i < 8; ++i) pack.push_back(char((v >> (8 * i)) & 0xFF));
  pack += lang;
  ASSERT_TRUE(vcl::indexAssetPack(reinterpret_cast<const uint8_t*>(pack.data()), pack.size()));
  app::uiLanguage = 1;
  EXPECT_EQ(app::resourceString("UnitX_rsHi"), u"أهلا");
  EXPECT_EQ(app::tr(u"Hi"), u"أهلا");
  // Switching the language needs no reload: a row keeps both texts and the lookup picks one.
  app::uiLanguage = 0;
  EXPECT_EQ(app::resourceString("UnitX_rsHi"), u"Hi");
  // The pack is a local string, so the index is emptied before its bytes go away.
  vcl::indexAssetPack(nullptr, 0);
}

TEST_F(LanguageTable, ParsesRowsFieldsAndEscapes) {
  // The app:: is needed, as the bare name inside these tests means the fixture class.
  app::LanguageTable t = app::parseLanguageTable(kTable);
  EXPECT_EQ(t.forms.size(), 21u);  // every row with three TABs, resource strings included
  EXPECT_EQ(t.resources.size(), 4u);
  const auto& lines = t.resources.at("UnitMain_rsLines");
  // "\#10" and "\+" each become a line feed, while "\x" is no known escape and stays as written.
  EXPECT_EQ(lines.english, u"One\nTwo\nThree\\x");
  EXPECT_EQ(lines.arabic, u"واحد\tمع تاب");  // the fourth field is the rest of the line
  EXPECT_EQ(t.resources.at("UnitMain_rsLast").arabic, u"الأخير");
  // The class part of the key is lower-cased, while the path keeps its capitals.
  EXPECT_EQ(t.forms.count("tfrmlogin\tcmbTime.Items.Strings"), 1u);
  EXPECT_EQ(t.forms.count("TfrmLogin\tCaption"), 0u);  // keys are lower-cased
  EXPECT_EQ(t.forms.count("too\tfew"), 0u);
}

TEST_F(LanguageTable, TextTableVotes) {
  app::LanguageTable t = app::parseLanguageTable(kTable);
  // The Arabic met first, from btnA, loses because btnB and btnC agree on another.
  EXPECT_EQ(t.texts.at(u"Send"), u"أرسل");     // two rows against one
  EXPECT_EQ(t.texts.at(u"Save"), u"حفظ");      // a tie: the first met
  EXPECT_EQ(t.texts.at(u"Close"), u"إغلاق");   // '&' marks removed on both sides
  EXPECT_EQ(t.texts.count(u"Keep"), 0u);       // English equal to Arabic gives no vote
  EXPECT_EQ(t.texts.count(u"Your name"), 0u);  // empty Arabic gives no vote
  EXPECT_EQ(t.texts.at(u"Keep&"), u"أبق&");    // a final '&' stays
}

TEST_F(LanguageTable, WithoutAmpersands) {
  EXPECT_EQ(app::withoutAmpersands(u"&Close"), u"Close");
  // Position decides, not pairing: "&&" is not treated as an escaped ampersand, and a '&' stays
  // when it is the last character, even if it is the whole text.
  EXPECT_EQ(app::withoutAmpersands(u"A&&B&"), u"AB&");
  EXPECT_EQ(app::withoutAmpersands(u"&"), u"&");
  EXPECT_EQ(app::withoutAmpersands(u""), u"");
}

// With language 1, tr looks in the text table with the '&' marks stripped, then in the dictionary
// with the text as given, and falls back to its argument. That is why "&Close" is found and
// "&Delete" is not. With language 0 the argument comes back, marks included.
TEST_F(LanguageTable, Tr) {
  EXPECT_EQ(app::tr(u"&Close"), u"إغلاق");
  EXPECT_EQ(app::tr(u"Close"), u"إغلاق");
  EXPECT_EQ(app::tr(u"Keep&"), u"أبق&");
  EXPECT_EQ(app::tr(u"Cancel"), u"تراجع");     // the table wins over the dictionary
  EXPECT_EQ(app::tr(u"Delete"), u"حذف");       // the dictionary serves what the table lacks
  EXPECT_EQ(app::tr(u"&Delete"), u"&Delete");  // the dictionary is looked up exactly
  EXPECT_EQ(app::tr(u"Never heard of"), u"Never heard of");
  EXPECT_EQ(app::tr(u""), u"");
  app::uiLanguage = 0;
  EXPECT_EQ(app::tr(u"&Close"), u"&Close");
  EXPECT_EQ(app::tr(u"Delete"), u"Delete");
}

TEST_F(LanguageTable, TrIsSuspendedWhileAFormIsBuilt) {
  {
    app::FormBuildScope outer;
    {
      app::FormBuildScope inner;
      EXPECT_EQ(app::tr(u"Close"), u"Close");
    }
    // The scopes are counted, not flagged: when inner ends, outer still holds the depth above zero
    // and tr keeps returning its argument.
    EXPECT_EQ(app::tr(u"Close"), u"Close");
  }
  EXPECT_EQ(app::tr(u"Close"), u"إغلاق");
  try {
    app::FormBuildScope scope;
    throw 1;
  } catch (int) {}
  EXPECT_EQ(app::tr(u"Close"), u"إغلاق");  // the guard lowered the depth on the exception
  // At -1 the next scope would merely bring the depth back to 0 and fail to suspend tr.
  app::endFormBuild();                     // an unmatched end cannot take the depth below zero
  EXPECT_EQ(app::tr(u"Close"), u"إغلاق");
}

// An empty Arabic text falls back to the row's English, unlike in formText, where it is returned
// as it is. An unknown name and a null name both give an empty string rather than an error.
TEST_F(LanguageTable, ResourceString) {
  EXPECT_EQ(app::resourceString("UnitLogin_rsErrUN"), u"يرجى كتابة اسم صحيح");
  EXPECT_EQ(app::resourceString("UnitMain_rsJND"), u" has joined the room.");  // empty Arabic
  EXPECT_EQ(app::resourceString("UnitNone_rsX"), u"");
  EXPECT_EQ(app::resourceString(nullptr), u"");
  app::uiLanguage = 0;
  EXPECT_EQ(app::resourceString("UnitLogin_rsErrUN"), u"Please Enter valid name");
  EXPECT_EQ(app::resourceString("UnitNone_rsX"), u"");
}

// The caller's default is for a missing row; when a row exists, its text is used in both
// languages. So "d" comes back for the unknown class and for the path in the wrong case.
TEST_F(LanguageTable, FormText) {
  EXPECT_EQ(app::formText("TfrmLogin", "Caption", u"d"), u"دخول");
  EXPECT_EQ(app::formText("TFRMLOGIN", "Caption", u"d"), u"دخول");          // class in another case
  EXPECT_EQ(app::formText("TfrmLogin", "caption", u"d"), u"d");             // paths are exact
  EXPECT_EQ(app::formText("TfrmLogin", "pnlTop.lblName.Hint", u"d"), u"");  // an empty row text wins
  EXPECT_EQ(app::formText("TfrmNone", "Caption", u"d"), u"d");
  app::uiLanguage = 0;
  EXPECT_EQ(app::formText("TfrmLogin", "btnOK.Caption", u"d"), u"&OK");  // the row's English
}

TEST_F(LanguageTable, TranslateFormObject) {
  auto root = node("TfrmLogin", "frmLogin");
  root->properties.emplace_back("Caption", str(u"Login"));
  vcl::FormValue ident;
  ident.kind = vcl::FormValue::Identifier;
  ident.text = u"Login";
  root->properties.emplace_back("Text", ident);  // identifiers are not texts

  auto top = node("TPanel", "pnlTop");
  auto name = node("TLabel", "lblName");
  name->properties.emplace_back("Caption", str(u"Name"));
  name->properties.emplace_back("Hint", str(u"Your name"));
  name->properties.emplace_back("Tag", str(u"Name"));  // not a translated property
  top->children.push_back(std::move(name));
  root->children.push_back(std::move(top));

  auto ok = node("TButton", "btnOK");
  ok->properties.emplace_back("Caption", str(u"&OK"));
  root->children.push_back(std::move(ok));

  auto cmb = node("TComboBox", "cmbTime");
  cmb->properties.emplace_back("Items.Strings", list({u"One hour", u"Two hours"}));
  root->children.push_back(std::move(cmb));

  auto memo = node("TMemo", "memo");
  memo->properties.emplace_back("Lines.Strings", list({u"Keep"}));
  root->children.push_back(std::move(memo));

  auto edit = node("TEdit", "edtName");
  edit->properties.emplace_back("TextHint", str(u"Type here"));
  edit->properties.emplace_back("Text", str(u"x"));
  root->children.push_back(std::move(edit));

  auto lv = node("TListView", "LV");
  vcl::FormValue cols;
  cols.kind = vcl::FormValue::Collection;
  // Item numbers in paths start at 0, so the row LV.Columns.(1).Caption belongs to the second of
  // these.
  cols.collection.resize(2);
  cols.collection[0].properties["Caption"] = str(u"Name");
  cols.collection[1].properties["Caption"] = str(u"Key");
  cols.collection[1].properties["Text"] = str(u"x");  // items translate Caption, Hint, TextHint only
  lv->properties.emplace_back("Columns", cols);
  root->children.push_back(std::move(lv));

  // The root is passed with an empty path and its own name is not part of the row paths: the label
  // is found as pnlTop.lblName, not frmLogin.pnlTop.lblName.
  app::translateFormObject(*root, root->className, "");

  EXPECT_EQ(vcl::propText(*root, "Caption"), u"دخول");
  EXPECT_EQ(vcl::propText(*root, "Text"), u"Login");
  const vcl::FormNode& lbl = *root->children[0]->children[0];
  EXPECT_EQ(vcl::propText(lbl, "Caption"), u"الاسم");
  EXPECT_EQ(vcl::propText(lbl, "Hint"), u"");
  EXPECT_EQ(vcl::propText(lbl, "Tag"), u"Name");
  EXPECT_EQ(vcl::propText(*root->children[1], "Caption"), u"موافق");
  const vcl::FormValue* items = root->children[2]->findProperty("Items.Strings");
  // The row holds one string, which is cut into items at the line breaks that "\+" and "\^" stand
  // for.
  ASSERT_EQ(items->items.size(), 2u);
  EXPECT_EQ(items->items[0].text, u"ساعة");
  EXPECT_EQ(items->items[1].text, u"ساعتان");
  EXPECT_EQ(root->children[3]->findProperty("Lines.Strings")->items[0].text, u"Keep");
  EXPECT_EQ(vcl::propText(*root->children[4], "TextHint"), u"اكتب هنا");
  EXPECT_EQ(vcl::propText(*root->children[4], "Text"), u"س");
  const auto& c = root->children[5]->findProperty("Columns")->collection;
  // The text table has an Arabic for "Name", yet the caption is left alone: form objects are
  // translated by path, not by text.
  EXPECT_EQ(c[0].properties.at("Caption").text, u"Name");  // no row for item 0
  EXPECT_EQ(c[1].properties.at("Caption").text, u"المفتاح");
  EXPECT_EQ(c[1].properties.at("Text").text, u"x");
}

TEST_F(LanguageTable, ListTranslationSplitsAndDropsCarriageReturns) {
  // The first row has carriage returns before the break and at the end of the line; left in, they
  // would become the last character of both items. In the second row the two texts are equal, so
  // there is nothing to translate.
  app::setLanguageTable(
      app::parseLanguageTable("TfrmA\tlb.Items.Strings\tA\\+B\tأ\r\\+ب\r\n"
                              "TfrmA\tlb2.Items.Strings\tA\\+B\tA\\+B\n"));
  auto root = node("TfrmA", "frmA");
  auto lb = node("TListBox", "lb");
  lb->properties.emplace_back("Items.Strings", list({u"A", u"B"}));
  root->children.push_back(std::move(lb));
  auto lb2 = node("TListBox", "lb2");
  lb2->properties.emplace_back("Items.Strings", list({u"A", u"B"}));
  // A rebuilt list would hold String items, so an Identifier that survives shows that the list was
  // not rewritten.
  lb2->findProperty("Items.Strings")->items[0].kind = vcl::FormValue::Identifier;  // untouched marker
  root->children.push_back(std::move(lb2));
  app::translateFormObject(*root, "TfrmA", "");
  const auto& items = root->children[0]->findProperty("Items.Strings")->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, u"أ");
  EXPECT_EQ(items[1].text, u"ب");
  EXPECT_EQ(root->children[1]->findProperty("Items.Strings")->items[0].kind, vcl::FormValue::Identifier);
}

// The dictionary gives Arabic even while the language is 0, since the choice of language is made
// by its callers. Its keys are case-sensitive: "OK" and "Ok" are both found, "login" is not.
TEST(LanguageDictionary, BuiltIn) {
  ASSERT_TRUE(app::builtinArabic(u"Login"));
  EXPECT_EQ(*app::builtinArabic(u"Login"), u"دخول");
  EXPECT_EQ(*app::builtinArabic(u"OK"), u"موافق");
  EXPECT_EQ(*app::builtinArabic(u"Ok"), u"موافق");
  EXPECT_EQ(*app::builtinArabic(u"Close"), u"إغلاق");
  EXPECT_EQ(app::builtinArabic(u"login"), nullptr);
}

}  // namespace
