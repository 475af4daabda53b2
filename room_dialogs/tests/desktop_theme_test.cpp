/*
 * Runs the theme planners against a fake form and compares the colours they would set, so no
 * window is needed. A test builds a FakeForm, passes its view() and a palette to planThemeColours
 * or planRoomTheme, feeds the returned operations to apply() and reads single values back with
 * at(). Colours are held as 0xBBGGRR, red in the low byte: "#FF0000" in a room's settings is
 * 0x0000FF here. The other tests check the row table, the colour arithmetic, the style keys and
 * the reading of those settings.
 */
#include "room_dialogs/desktop_theme.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "room_state/tests/room_test_support.h"

namespace {

using app::ThemeControlKind;
using app::ThemeSet;

// A form of named controls that records what a plan sets on them; a later set wins.
struct FakeForm {
  std::string name;
  // Only the direct children, which a dialog plan colours in a pass of their own; all also holds
  // nested controls, which are found by name through kindOf.
  std::vector<std::pair<std::string, ThemeControlKind>> children;
  std::map<std::string, ThemeControlKind> all;
  // Keyed by control and property, with an empty control name for the form itself. Entries stay
  // until cleared, so a second plan adds to the first.
  std::map<std::pair<std::string, ThemeSet>, uint32_t> values;

  app::ThemeForm view() const {
    app::ThemeForm f;
    f.resourceName = name;
    f.children = children;
    // Captures this, so the returned form must not outlive the FakeForm, and it sees changes made
    // to all after view() was called.
    f.kindOf = [this](std::string_view n) {
      auto it = all.find(std::string(n));
      return it == all.end() ? ThemeControlKind::Missing : it->second;
    };
    return f;
  }
  void apply(const std::vector<app::ThemeOp>& ops) {
    for (const app::ThemeOp& op : ops) values[{op.control, op.what}] = op.colour;
  }
  uint32_t at(const std::string& control, ThemeSet what) const {
    auto it = values.find({control, what});
    // Marks a value that no operation set. Its top byte is not zero, so it cannot equal a 24-bit
    // colour.
    return it == values.end() ? 0xDEADBEEF : it->second;
  }
};

FakeForm settingsDialog() {
  FakeForm f;
  f.name = "TFRMSETTINGS";
  f.children = {{"pnlTT", ThemeControlKind::Plain},
                {"btnbar", ThemeControlKind::Gradient},
                {"btnOK", ThemeControlKind::Glossy},
                {"EditorFrame1", ThemeControlKind::Plain}};
  for (auto& c : f.children) f.all.insert(c);
  f.all["TLine1"] = ThemeControlKind::Plain;
  f.all["pnlTB"] = ThemeControlKind::Plain;
  return f;
}

// Five different colours, so that an expected value tells its slot: 0x203040 is the accent,
// 0x505050 the panel, 0x0000FF the font and 0x00FF00 the title bar.
app::ThemePalette palette() {
  app::ThemePalette p;
  p.colours = {0x101010, 0x203040, 0x505050, 0x0000FF, 0x00FF00};
  p.taken = true;
  return p;
}

TEST(DesktopTheme, TableHasItsRowsInOrderWithValidColours) {
  auto rows = app::desktopThemeTable();
  // Adding or removing a row changes this count. A mismatch stops the test here, before front()
  // and back() are used.
  ASSERT_EQ(rows.size(), 491u);
  EXPECT_STREQ(rows.front().form, "TFRMADDUSER");
  EXPECT_STREQ(rows.front().control, "pnlTT");
  EXPECT_STREQ(rows.back().form, "TFRMMAIN");
  EXPECT_STREQ(rows.back().control, "lblTTimeF");
  std::set<std::string> forms;
  for (const app::ThemeRow& r : rows) {
    // A row holds an index into the five palette colours, so 4 is the highest it may name.
    EXPECT_LE(r.colour, 4) << r.form << " " << r.control;
    forms.insert(r.form);
  }
  for (const char* f : {"TFRMSETTINGS", "TFRMJOINREQUESTS", "TFRMPROFILE", "TFRMMANAGE", "TFRMMAIN"})
    EXPECT_TRUE(forms.count(f)) << f;
}

TEST(DesktopTheme, LightenDarkenAndKeys) {
  struct Case {
    uint32_t in, light, dark;
  } cases[] = {
      {0x000000, 0x505050, 0x000000},
      {0xFFFFFF, 0xFFFFFF, 0xBFBFBF},
      {0xAF4040, 0xFF9090, 0x6F0000},  // 175 is not below 175; 64 is not above 64
      {0xAE4041, 0xFE9091, 0x6E0001},
  };
  // A channel gains 80 when below 175 and becomes 255 otherwise; it loses 64 when above 64 and
  // becomes 0 otherwise. So 174 gives 254 and 110, and 65 gives 145 and 1.
  for (const Case& c : cases) {
    EXPECT_EQ(app::lightenColour(c.in), c.light) << std::hex << c.in;
    EXPECT_EQ(app::darkenColour(c.in), c.dark) << std::hex << c.in;
  }
  EXPECT_EQ(app::themeKey(true, {1, 2, 3, 4, 5}), "flat:1:2:3:4:5");
  EXPECT_EQ(app::themeKey(false, {0, 0, 0, 0, 16777215}), "gradient:0:0:0:0:16777215");
  EXPECT_TRUE(app::isFlatThemeKey("flat:1:2:3:4:5"));
  EXPECT_FALSE(app::isFlatThemeKey("gradient:1:2:3:4:5"));
  EXPECT_FALSE(app::isFlatThemeKey(""));
}

TEST(DesktopTheme, ReadsTheFiveColoursOrOnlyTheRoomColour) {
  const app::ThemeColours old = {1, 2, 3, 4, 5};
  struct Case {
    const char* room;
    app::ThemeColours colours;
    bool flat, classic;
  } cases[] = {
      {R"({"settings":{"desktopTheme":["#FF0000","#00ff00","#0000FF","#010203","#ABCDEF"],"desktopThemeFlat":true}})",
       {0x0000FF, 0x00FF00, 0xFF0000, 0x030201, 0xEFCDAB},
       true,
       false},
      // Elements that are not "#" and six hex digits keep their colours.
      {R"({"settings":{"desktopTheme":["#FF000","#GG0000",7,"#0102030","#ABCDEF"]}})",
       {1, 2, 3, 4, 0xEFCDAB},
       false,
       false},
      // Four or six elements are ignored; the room colour still sets the title bar.
      {R"({"color":"#112233","settings":{"desktopTheme":["#FF0000","#FF0000","#FF0000","#FF0000"],"desktopThemeFlat":true}})",
       {1, 2, 3, 4, 0x332211},
       true,
       false},
      {R"({"color":"#112233","settings":{"desktopTheme":["#FF0000","#FF0000","#FF0000","#FF0000","#FF0000","#FF0000"]}})",
       {1, 2, 3, 4, 0x332211},
       false,
       false},
      {R"({"color":"","settings":{"desktopTextStyle":"classic"}})", {1, 2, 3, 4, 5}, false, true},
      {R"({"color":"#112233"})", {1, 2, 3, 4, 0x332211}, false, false},
      {R"({"settings":{"desktopTextStyle":"modern","desktopThemeFlat":"yes"}})", {1, 2, 3, 4, 5}, false, false},
  };
  for (const Case& c : cases) {
    // An unusable colour list does not stop the other settings: the third case drops its four
    // colours but still takes the flat flag. That flag must be a JSON true, as the text "yes"
    // leaves it off.
    app::DesktopThemeChoice t = app::readDesktopTheme(room_test::json(c.room), old);
    EXPECT_EQ(t.colours, c.colours) << c.room;
    EXPECT_EQ(t.flat, c.flat) << c.room;
    EXPECT_EQ(t.classicText, c.classic) << c.room;
  }
}

TEST(DesktopTheme, DialogRowsFollowTheStyleAndSkipMissingControls) {
  const app::ThemePalette p = palette();
  for (bool flat : {false, true}) {
    FakeForm f = settingsDialog();
    f.apply(app::planThemeColours(f.view(), p, app::themeKey(flat, p.colours)));
    EXPECT_EQ(f.at("", ThemeSet::MenuAccent), 0x203040u);
    // Direct children take the panel colour first; the title bar row then wins for pnlTT.
    EXPECT_EQ(f.at("pnlTT", ThemeSet::Color), 0x00FF00u);
    EXPECT_EQ(f.at("pnlTB", ThemeSet::Color), 0x00FF00u);
    EXPECT_EQ(f.at("btnbar", ThemeSet::Color), 0x505050u);
    // A direct child as well, but the pass over the children leaves EditorFrame1 out.
    EXPECT_EQ(f.at("EditorFrame1", ThemeSet::Color), 0xDEADBEEF);
    EXPECT_EQ(f.at("TLine1", ThemeSet::Color), 0x505050u);
    // The gradient style gives the bar a white first colour; the flat one the accent.
    EXPECT_EQ(f.at("btnbar", ThemeSet::Gradient1), flat ? 0x203040u : 0xFFFFFFu);
    EXPECT_EQ(f.at("btnbar", ThemeSet::Gradient4), 0x203040u);
    EXPECT_EQ(f.at("btnOK", ThemeSet::GlossyColorFrame), 0x505050u);
    EXPECT_EQ(f.at("btnOK", ThemeSet::GlossyDisabledFace), 0x203040u);
    EXPECT_EQ(f.at("btnOK", ThemeSet::GlossyDisabledCaption), 0xFFFFFFu);  // a dark accent
    EXPECT_EQ(f.at("TLine2", ThemeSet::Color), 0xDEADBEEF);                // not on the form
  }
}

TEST(DesktopTheme, NothingBeforeThePaletteIsTakenAndKindsAreRespected) {
  FakeForm f = settingsDialog();
  EXPECT_TRUE(app::planThemeColours(f.view(), app::ThemePalette{}, "flat:0:0:0:0:0").empty());

  // A bright accent gives a black disabled caption; gradient properties need a gradient panel.
  app::ThemePalette p = palette();
  p.colours[app::kThemeAccent] = 0xF0F0F0;
  // Only kindOf now reports Plain, while the children list still says Gradient; that is enough to
  // hold back the gradient values.
  f.all["btnbar"] = ThemeControlKind::Plain;
  // This short key lists no full set of colours, so it can only choose the style; the accent
  // behind the caption colour comes from the palette.
  f.apply(app::planThemeColours(f.view(), p, "gradient:0"));
  EXPECT_EQ(f.at("btnOK", ThemeSet::GlossyDisabledCaption), 0x000000u);
  EXPECT_EQ(f.at("btnbar", ThemeSet::Gradient2), 0xDEADBEEF);
}

TEST(DesktopTheme, RoomFormPlanCoversItsOwnStepsAndTable) {
  FakeForm room;
  room.name = "TFRMMAIN";
  for (const char* n : {"pnlMain", "pnlTT", "pnlRSZ", "PT1", "lblTitle", "pMnu1", "TBClose", "TBMin"})
    room.all[n] = ThemeControlKind::Plain;
  room.all["btnQ6"] = ThemeControlKind::Glossy;
  for (const char* n : {"barMMenu", "QuickBar", "MnuBar", "AudioBar"}) room.all[n] = ThemeControlKind::Gradient;
  for (const char* n : {"btnTalk", "btnCount"}) room.all[n] = ThemeControlKind::Glossy;
  room.all["PTab"] = ThemeControlKind::TabStrip;
  room.all["UL"] = ThemeControlKind::UserList;
  const app::ThemePalette p = palette();
  for (bool flat : {false, true}) {
    // Values of the gradient pass must not remain, or a property the flat plan leaves unset would
    // still appear set.
    room.values.clear();
    room.apply(app::planRoomTheme(room.view(), p, flat));
    EXPECT_EQ(room.at("", ThemeSet::Color), 0x101010u);
    EXPECT_EQ(room.at("pnlRSZ", ThemeSet::Color), 0x00FF00u);
    EXPECT_EQ(room.at("pMnu1", ThemeSet::Color), 0x505050u);
    EXPECT_EQ(room.at("barMMenu", ThemeSet::Gradient1), flat ? 0x203040u : 0xFFFFFFu);
    EXPECT_EQ(room.at("MnuBar", ThemeSet::Gradient3), 0x101010u);
    EXPECT_EQ(room.at("lblTitle", ThemeSet::FontColor), 0x0000FFu);
    // Full red stays at 255 and the two zero channels rise to 80, so 0x5050FF is expected.
    EXPECT_EQ(room.at("btnTalk", ThemeSet::GlossyColorShadow), app::lightenColour(0x0000FF));  // fontShadow wins
    EXPECT_EQ(room.at("btnCount", ThemeSet::GlossyColorDisabled), 0x0000FFu);
    EXPECT_EQ(room.at("QuickBar", ThemeSet::Gradient2), flat ? 0x203040u : app::lightenColour(0x203040));
    // For the accent 0x203040 the flat style ends at 0x708090 and the gradient style at 0x000000,
    // since none of its channels is above 64.
    EXPECT_EQ(room.at("PTab", ThemeSet::TabSelectedStop),
              flat ? app::lightenColour(0x203040) : app::darkenColour(0x203040));
    EXPECT_EQ(room.at("PTab", ThemeSet::TabClose), app::lightenColour(0x0000FF));
    EXPECT_EQ(room.at("PTab", ThemeSet::TabBorder), 0x505050u);
    // The window buttons' glyphs read on the bright green title bar, the join-requests caption on
    // the dark accent's bar.
    EXPECT_EQ(room.at("TBClose", ThemeSet::FontColor), 0x000000u);
    EXPECT_EQ(room.at("TBMin", ThemeSet::FontColor), 0x000000u);
    EXPECT_EQ(room.at("btnQ6", ThemeSet::FontColor), 0xFFFFFFu);
  }
  // The user list's fills keep the accent's hue at luminance 190 and 230 of 240.
  const uint32_t sel = room.at("UL", ThemeSet::ListSelectedFill), hover = room.at("UL", ThemeSet::ListHoverFill);
  auto sum = [](uint32_t c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
  EXPECT_LT(sum(sel), sum(hover));
  EXPECT_GT(sel & 0xFF, (sel >> 16) & 0xFF);  // the accent is more red than blue
  // 240 is the top of the luminance scale, where a grey becomes white.
  EXPECT_EQ(app::colourWithLuminance(0x808080, 240), 0xFFFFFFu);
  // Pure red lies halfway between its highest channel 255 and its lowest 0, which is 120 of 240,
  // so the colour comes back unchanged.
  EXPECT_EQ(app::colourWithLuminance(0x0000FF, 120), 0x0000FFu);
  // A dark blue title bar and a light accent: white glyphs, a black caption.
  app::ThemePalette blue = palette();
  blue.colours[app::kThemeTitleBar] = 0x783210;  // #103278
  blue.colours[app::kThemeAccent] = 0xE0E0E0;
  room.values.clear();
  room.apply(app::planRoomTheme(room.view(), blue, true));
  EXPECT_EQ(room.at("TBClose", ThemeSet::FontColor), 0xFFFFFFu);
  EXPECT_EQ(room.at("btnQ6", ThemeSet::FontColor), 0x000000u);
}

TEST(DesktopTheme, ManageWindowTabsAndEditorButtons) {
  FakeForm f;
  f.name = "TFRMMANAGE";
  f.children = {{"ImageEditorSend", ThemeControlKind::Glossy}, {"btnClose", ThemeControlKind::Glossy}};
  for (auto& c : f.children) f.all.insert(c);
  f.all["PTab"] = ThemeControlKind::TabStrip;
  app::ThemeForm view = f.view();
  view.skipImageEditorButtons = true;
  f.apply(app::planThemeColours(view, palette(), "gradient:1"));
  EXPECT_EQ(f.at("PTab", ThemeSet::TabBackgroundStop), 0xFFFFFFu);
  EXPECT_EQ(f.at("BanTab", ThemeSet::TabBackgroundStop), 0xDEADBEEF);
  // Both children are glossy buttons; with the flag set, the name is what excludes this one, while
  // btnClose below gets its frame and face.
  EXPECT_EQ(f.at("ImageEditorSend", ThemeSet::GlossyColorFrame), 0xDEADBEEF);
  EXPECT_EQ(f.at("ImageEditorSend", ThemeSet::Color), 0xDEADBEEF) << "the editor's button keeps its accent face";
  EXPECT_EQ(f.at("btnClose", ThemeSet::GlossyColorFrame), 0x505050u);
  EXPECT_EQ(f.at("btnClose", ThemeSet::Color), 0x505050u);
}

}  // namespace
