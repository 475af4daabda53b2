// The built pack as the program reads it (the program's own resource under Wine, the pack file
// natively): every entry is there and in its format, every form parses, the language table covers
// the forms, and indexing plus reading every form stays within the start-up budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "pack_names.inc"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "resources/language_table.h"
#include "tests/budget_clock.h"

namespace {

// Splits the embedded list at each '\n', using its explicit size rather than a terminating zero.
// Blank lines are dropped, so a caller may read name[0] of each result.
std::vector<std::string> packNames() {
  std::vector<std::string> names;
  std::istringstream in(std::string(reinterpret_cast<const char*>(kPackNames), kPackNamesSize));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// Returns a copy of the entry's bytes. A missing entry and a zero-length one both come back as an
// empty string, so one empty() check covers both.
std::string entry(std::string_view name) {
  size_t size = 0;
  const uint8_t* p = vcl::findAsset(name, &size);
  return p ? std::string(reinterpret_cast<const char*>(p), size) : std::string();
}

// Big-endian, as PNG stores its sizes: bytes 00 00 00 34 (hex) give 52. The uint8_t casts stop a
// negative char from sign-extending into the higher bits. The caller must make sure that s holds
// at + 4 bytes.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint8_t(s[at + 3]);
}
// Low byte first, as GIF and WAV headers store their fields: bytes 34 00 (hex) give 52. There is
// no bounds check here either.
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }

// Width and height of a PNG or GIF picture; 0 x 0 for anything else.
std::pair<int, int> pictureSize(const std::string& b) {
  // A PNG has an 8-byte signature and a 4-byte chunk length before "IHDR" at 12. Width and height
  // follow at 16 and 20, so 24 bytes must be present before be32 reads them.
  if (b.size() > 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
    return {int(be32(b, 16)), int(be32(b, 20))};
  }
  // Only the 89a signature counts; a GIF87a picture would give 0 x 0 and fail the size checks.
  if (b.size() > 10 && b.compare(0, 6, "GIF89a") == 0) return {le16(b, 6), le16(b, 8)};
  return {0, 0};
}

// Visits the node itself and then its whole subtree. The set merges repeats, so a count of 1 later
// means "at least once".
void collectClasses(const vcl::FormNode& n, std::set<std::string>& out) {
  out.insert(n.className);
  for (const auto& c : n.children) collectClasses(*c, out);
}

class PackContents : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The result is kept in a static because each test
  // gets a fresh fixture object, and each one asserts it before using the pack.
  static void SetUpTestSuite() { loaded = vcl::loadAssetPack(); }
  static bool loaded;
};
bool PackContents::loaded = false;

TEST_F(PackContents, IndexAndEveryFormWithinStartUpBudget) {
  ASSERT_TRUE(loaded);
  std::vector<std::string> forms;
  for (const auto& n : packNames()) {
    if (n.rfind("F:", 0) == 0) forms.push_back(n);
  }
  // With no forms the loop below would compare 0 with 0 and pass without measuring any parsing.
  ASSERT_FALSE(forms.empty());
  // What start-up does first: index the pack; then every form is read once. The figure is the best
  // of five runs on the budget clock (CPU time where the system gives it): a busy machine can pause
  // any one run for longer than the whole budget.
  double ms = 1e9;
  for (int run = 0; run < 5; ++run) {
    const double start = test::budgetClockMs();
    ASSERT_TRUE(vcl::loadAssetPack());
    size_t parsed = 0;
    for (const auto& name : forms) {
      size_t size = 0;
      const uint8_t* p = vcl::findAsset(name, &size);
      // The tree is destroyed at the end of each pass, so freeing it counts towards the measured
      // time too.
      auto root = vcl::readFormStream(p, size);
      parsed += root ? 1 : 0;
    }
    ms = std::min(ms, test::budgetClockMs() - start);
    EXPECT_EQ(parsed, forms.size());
  }
  // Printed before the check, so the figure is in the log whether or not the budget holds.
  std::printf("pack index and %zu forms read in %.3f ms (best of 5)\n", forms.size(), ms);
  EXPECT_LT(ms, 50.0);
}

TEST_F(PackContents, EveryEntryIsThereInItsFormat) {
  ASSERT_TRUE(loaded);
  std::vector<std::string> names = packNames();
  // Guards against a truncated name list, which the loop below would accept because it only checks
  // the names it is given.
  ASSERT_GT(names.size(), 200u);
  int emoji = 0, gifs = 0;
  for (const auto& name : names) {
    std::string b = entry(name);
    ASSERT_FALSE(b.empty()) << name;
    // The letter before the colon picks the format check; a kind without a branch, such as 'L',
    // only has to be non-empty.
    char kind = name[0];
    if (kind == 'F') {
      auto root = vcl::readFormStream(reinterpret_cast<const uint8_t*>(b.data()), b.size());
      ASSERT_TRUE(root) << name;
      std::string upper = root->className;
      // The comparison needs upper case: root class TfrmMain belongs to entry F:TFRMMAIN.
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ("F:" + upper, name) << "a form entry is named after its root class";
    } else if (kind == 'P') {
      auto [w, h] = pictureSize(b);
      EXPECT_GT(w, 0) << name;
      EXPECT_GT(h, 0) << name;
      // The digit test keeps out other pictures whose names start with E. For the bare name "P:E",
      // name[3] is the string's terminating zero, which is not a digit.
      if (name.rfind("P:E", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[3]))) {
        ++emoji;
        gifs += b.compare(0, 3, "GIF") == 0;
        int side = name == "P:E324" ? 96 : 52;
        EXPECT_EQ(w, side) << name;
        EXPECT_EQ(h, side) << name;
      }
    } else if (kind == 'W') {
      // 44 bytes is a plain WAV header with the format chunk first, so more than that means there
      // is sample data. The offsets 20 and 34 below rely on that layout.
      ASSERT_GT(b.size(), 44u) << name;
      EXPECT_EQ(b.compare(0, 4, "RIFF"), 0) << name;
      EXPECT_EQ(b.compare(8, 4, "WAVE"), 0) << name;
      EXPECT_EQ(le16(b, 20), 1) << name << ": PCM";
      EXPECT_EQ(le16(b, 34), 16) << name << ": 16-bit";
    }
  }
  // Exact totals: adding or removing an emoji picture means changing these numbers as well.
  EXPECT_EQ(emoji, 213);
  EXPECT_EQ(gifs, 20);
  struct {
    const char* name;
    int w, h;
  } sized[] = {
      {"P:APPICON", 48, 48}, {"P:APPICON16", 16, 16}, {"P:IVRA_LOGO", 180, 180}, {"P:IVRA_LOGO_WIDE", 172, 70}};
  // A missing entry arrives as an empty string and measures 0 x 0, so it fails the comparison
  // under its own name.
  for (const auto& s : sized) {
    EXPECT_EQ(pictureSize(entry(s.name)), std::make_pair(s.w, s.h)) << s.name;
  }
}

TEST_F(PackContents, TextsAndCertificates) {
  ASSERT_TRUE(loaded);
  std::string roots = entry("L:CAROOTS");
  size_t count = 0;
  // Each search resumes one character past the last match. The END lines do not contain this text,
  // so each certificate counts once.
  for (size_t at = roots.find("BEGIN CERTIFICATE"); at != std::string::npos;
       at = roots.find("BEGIN CERTIFICATE", at + 1))
    ++count;
  EXPECT_GE(count, 2u);

  JsonValue notices;
  ASSERT_TRUE(app::parseJson(entry("L:LEGAL_NOTICES"), notices));
  ASSERT_TRUE(notices.isArray());
  ASSERT_GE(notices.items().size(), 7u);
  std::set<std::string> titles;
  for (const JsonValue& n : notices.items()) {
    EXPECT_FALSE(n.getString("text").empty());
    titles.insert(n.getString("title"));
  }
  // Extra notices are allowed; only these titles are required.
  for (const char* t : {"OpenSSL", "Opus", "libvpx", "libsrtp2", "usrsctp", "libjpeg-turbo"}) EXPECT_EQ(titles.count(t), 1u) << t;
}

TEST_F(PackContents, ControlFormCarriesEveryToolkitClassAndTranslates) {
  ASSERT_TRUE(loaded);
  std::string b = entry("F:TFRMCONTROLS");
  auto root = vcl::readFormStream(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  ASSERT_TRUE(root);
  std::set<std::string> classes;
  collectClasses(*root, classes);
  for (const char* c : {"TPanel",    "TSBXItem",      "TScrollBox", "TImage",      "TLabel",         "TGlossyButton",
                        "TCheckBox", "TRadioButton",  "TEdit",      "TMemo",       "TGradientPanel", "TTimer",
                        "TButton",   "TListView",     "TComboBox",  "TMarqueeBar", "TProgressBar",   "TTabSet",
                        "TTrackBar", "TBevel",        "TGroupBox",  "TListBox",    "TShape",         "TSplitter",
                        "TPaintBox", "TPngImageList", "TImageList", "TPopupMenu",  "TMainMenu"}) {
    EXPECT_EQ(classes.count(c), 1u) << c;
  }

  // The image list's pictures carry their class name, then a PNG.
  const vcl::FormNode* list = nullptr;
  // Looks at the root's direct children only; if there were several lists, the last would be
  // taken.
  for (const auto& c : root->children) {
    if (c->className == "TPngImageList") list = c.get();
  }
  ASSERT_TRUE(list);
  const vcl::FormValue* images = list->findProperty("PngImages");
  ASSERT_TRUE(images);
  ASSERT_EQ(images->collection.size(), 3u);
  const vcl::FormValue& data = images->collection[0].properties.at("PngImage.Data");
  ASSERT_EQ(data.kind, vcl::FormValue::Binary);
  std::string pic(reinterpret_cast<const char*>(data.data), data.dataLength);
  // The class name is stored with a length byte in front: 9, then the nine letters of TPngImage.
  // That makes 10 bytes, so the PNG signature starts at offset 10.
  EXPECT_EQ(pic.compare(0, 10, "\x09TPngImage"), 0);
  EXPECT_EQ(pictureSize(pic.substr(10)), std::make_pair(28, 28));
  // The second item counts among the three but has no picture data, so code reading the list must
  // not expect the property on each item.
  EXPECT_EQ(images->collection[1].properties.count("PngImage.Data"), 0u);

  // The pack's language table translates the whole form.
  app::setLanguageTable(app::parseLanguageTable(entry("L:LANG")));
  app::uiLanguage = 1;
  app::translateFormObject(*root, root->className, "");
  // The language is a global, so it goes back to 0 before the checks. The captions read below must
  // therefore already be stored in the tree by the translation.
  app::uiLanguage = 0;
  EXPECT_EQ(vcl::propText(*root, "Caption"), u"عناصر التحكم");
  const vcl::FormNode* main = nullptr;
  for (const auto& c : root->children) {
    if (c->objectName == "pnlMain") main = c.get();
  }
  ASSERT_TRUE(main);
  const vcl::FormNode* cancel = nullptr;
  // The button sits one level further down, inside pnlMain, which shows that the translation
  // reaches nested controls and not just the root.
  for (const auto& c : main->children) {
    if (c->objectName == "btnCancel") cancel = c.get();
  }
  ASSERT_TRUE(cancel);
  EXPECT_EQ(vcl::propText(*cancel, "Caption"), u"إلغاء");
}

}  // namespace
