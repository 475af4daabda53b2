// The room settings page: what a snapshot shows and the body "Apply settings" sends.
#include "room_admin/room_settings_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/json.h"
#include "base/text.h"

namespace {

// A parse failure is reported together with the text, and the value is returned as it stands so
// that the test can go on.
JsonValue parse(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// Five different colours, so that an entry falling back to the current palette shows which
// position it was taken from.
const app::Palette kCurrent = {0x111111, 0x222222, 0x333333, 0x444444, 0x555555};

// Wraps the bare settings object in the room/settings nesting of a snapshot, so the tests can
// write just the members they care about.
app::SettingsPageValues loaded(const std::string& settings) {
  app::SettingsPageValues v;
  EXPECT_TRUE(app::settingsPageValues(parse(R"({"room":{"settings":)" + settings + "}}"), kCurrent, v));
  return v;
}

// The edits of a page left as it was loaded.
app::SettingsPageEdits unchanged(const app::SettingsPageValues& v) {
  // The palette, the room colour and their changed flags are not copied and keep their defaults. A
  // test that changes a colour sets the flag along with it.
  app::SettingsPageEdits e;
  e.title = v.title;
  e.welcome = v.welcome;
  for (size_t i = 0; i < 4; ++i) e.whoCan[i] = v.whoCan[i];
  // The page edits durations as text, so the loaded numbers are turned back into digits here;
  // turning them into numbers again is the job of roomSettingsBody.
  for (size_t i = 0; i < 5; ++i) e.durations[i] = app::utf8ToUtf16(std::to_string(v.durations[i]));
  e.lockMode = v.lockMode;
  e.flat = v.flat;
  e.textStyle = v.textStyle;
  e.designTheme = v.designTheme;
  e.mobileTheme = v.mobileTheme;
  e.warningsDisabled = v.warningsDisabled;
  e.blockClones = v.blockClones;
  return e;
}

TEST(RoomSettingsPage, TablesAndHelpers) {
  EXPECT_EQ(app::designPreset(6).value(), (app::Palette{0xE2E2E2, 0xE2E2E2, 0x0080C0, 0x004080, 0xC0C0C0}));
  // An index without a preset gives an empty optional, so callers must check it before using the
  // palette.
  EXPECT_FALSE(app::designPreset(15).has_value());
  EXPECT_EQ(app::phoneThemeColour(2), 0xE05F5Fu);
  EXPECT_EQ(app::phoneThemePicture(2), 7);
  EXPECT_EQ(app::phoneThemeColour(18), 0xB0B0B0u);
  // Each channel gains 80 (0x50) and stops at 0xFF: 0x10 becomes 0x60, 0xAF becomes exactly 0xFF,
  // and 0xFF stays where it is instead of spilling into the next channel.
  EXPECT_EQ(app::lightenPreviewColour(0x10AFFF), 0x60FFFFu);
  // Leading zeros are kept, so the text has six digits after the sign.
  EXPECT_EQ(app::colourText(0x0080C0), "#0080C0");
  EXPECT_EQ(app::whoCanIndex("admins"), 2);
  EXPECT_EQ(app::whoCanIndex("everyone"), 0);
  // The second argument is an exclusive limit: with 15, "14" is accepted and "15" falls back to 0.
  // Empty text, trailing letters, a sign and a number too large for an int fall back to 0 as well.
  const std::pair<const char*, int> indices[] = {{"14", 14}, {"15", 0}, {"", 0},
                                                 {"1a", 0},  {"-1", 0}, {"99999999999", 0}};
  for (auto [text, value] : indices) EXPECT_EQ(app::parseIndex(text, 15), value) << text;
}

TEST(RoomSettingsPage, FillsFromTheSnapshot) {
  const app::SettingsPageValues v = loaded(
      R"({"title":"Cafe","welcome":"a\nb\r\nc","whoCanTalk":"members","whoCanStartGames":"none","adminDuration":120,)"
      R"("roomLockMode":"password","desktopTextStyle":"classic","designTheme":"6","mobileTheme":"40",)"
      R"("desktopTheme":["#FF0000","bad",1,"#00FF00","#0000FF"],"allowPhotos":true})");
  EXPECT_EQ(v.title, u"Cafe");
  // A lone LF becomes CRLF for the edit control, while a CRLF that is already there is not
  // doubled.
  EXPECT_EQ(v.welcome, u"a\r\nb\r\nc");
  // The positions are talk, camera, private and games. "members" is 1 and "none" is 3; the two
  // absent members read as 0, "all".
  EXPECT_EQ(v.whoCan, (std::array<int, 4>{1, 0, 0, 3}));
  // Durations are ordered guest, member, admin, super admin, master, so index 2 is the admin
  // value.
  EXPECT_EQ(v.durations[2], 120);
  EXPECT_EQ(v.lockMode, 1);
  // Durations that arrive as texts of digits read as numbers.
  const app::SettingsPageValues texts = loaded(R"({"guestDuration":"45","memberDuration":"90s","masterDuration":"x"})");
  EXPECT_EQ(texts.durations,
            (std::array<int, 5>{45, 90, 0, 0, 0}));  // "password" shows as members and administrators only
  EXPECT_EQ(v.textStyle, 1);
  EXPECT_EQ(v.designTheme, 6);
  // The theme number 40 is out of range and reads as 0, whereas the design theme "6" is kept.
  EXPECT_EQ(v.mobileTheme, 0);
  ASSERT_TRUE(v.palette.has_value());
  // Colours are replaced one by one: the unreadable text and the number in the second and third
  // places keep the current colours, and the valid entries around them still apply.
  EXPECT_EQ(*v.palette, (app::Palette{0xFF0000, 0x222222, 0x333333, 0x00FF00, 0x0000FF}));
  EXPECT_TRUE(v.allowPhotos);
  app::SettingsPageValues none;
  // A snapshot without a settings object is reported as false, so the page can tell it from
  // settings that are merely empty.
  EXPECT_FALSE(app::settingsPageValues(parse(R"({"room":{}})"), kCurrent, none));
}

TEST(RoomSettingsPage, AnUnchangedSaveSendsOnlyTheAlwaysMembers) {
  const app::SettingsPageValues v = loaded(R"({"title":"Cafe","roomLockMode":"password","roomLockReason":"later"})");
  app::SettingsPageEdits e = unchanged(v);
  e.welcome = u"one\r\ntwo\r\nthree";
  // The five texts cover a plain number, leading zeros (sent as 12), a trailing letter (sent as
  // 0), a four-digit value and an empty field (sent as 0).
  e.durations = {u"5", u"0012", u"12a", u"9999", u""};
  // The whole body is compared, so the order of its members counts too. The unchanged theme, style
  // and colour settings must be absent. A room loaded with a password lock goes back as "locked",
  // and its old reason is replaced by an empty one.
  EXPECT_EQ(app::roomSettingsBody("s1", "tok", false, v, e),
            R"({"sessionId":"s1","settings":{"title":"Cafe","welcome":"one\ntwo\nthree","whoCanTalk":"all",)"
            R"("whoCanStartCamera":"all","whoCanStartPrivate":"all","whoCanStartGames":"all","guestDuration":5,)"
            R"("memberDuration":12,"adminDuration":0,"superAdminDuration":9999,"masterDuration":0,)"
            R"("roomLockMode":"locked","roomLockReason":""}})");
  // A lock group with nothing checked sends its first value.
  e.lockMode = std::nullopt;
  EXPECT_NE(app::roomSettingsBody("s1", "tok", false, v, e).find(R"("roomLockMode":"open"})"), std::string::npos);
  e.title.clear();
  // A room must have a title: without one the result is an empty string instead of a body.
  EXPECT_EQ(app::roomSettingsBody("s1", "tok", false, v, e), "");
}

TEST(RoomSettingsPage, ThemesColoursAndThePrimaryMastersMembers) {
  const app::SettingsPageValues v = loaded(R"({"title":"Cafe","whoCanTalk":"admins","warningsDisabled":false})");
  app::SettingsPageEdits e = unchanged(v);
  e.palette = app::designPreset(6).value();
  // The new palette is paired with its changed flag, as the room colour is below; the body test
  // above leaves both flags at their defaults and gets no colours.
  e.paletteChanged = true;
  e.mobileTheme = 2;
  e.roomColour = app::phoneThemeColour(2);
  e.roomColourChanged = true;
  e.whoCan[0] = std::nullopt;  // nothing checked: the first value, "all", not the loaded one
  e.allowAddMaster = true;
  e.warningsDisabled = true;
  // The third argument says whether the user is the primary master. Here it is false, so the edits
  // reserved for that role must be left out even though they are set.
  const std::string member = app::roomSettingsBody("s1", "tok", false, v, e);
  EXPECT_NE(member.find(R"("color":"#E05F5F")"), std::string::npos);
  EXPECT_NE(member.find(R"("desktopTheme":["#E2E2E2","#E2E2E2","#0080C0","#004080","#C0C0C0"])"), std::string::npos);
  EXPECT_NE(member.find(R"("mobileTheme":"2")"), std::string::npos);
  EXPECT_NE(member.find(R"("whoCanTalk":"all")"), std::string::npos);
  for (const char* never : {"allowAddMaster", "warningsDisabled", "authToken", "blockCloneEnvironments"})
    EXPECT_EQ(member.find(never), std::string::npos) << never;
  EXPECT_FALSE(app::settingsBodyCarriesToken(false, "tok", v, e));

  const std::string primary = app::roomSettingsBody("s1", "tok", true, v, e);
  // Searching backwards from position 0 matches at the very start or not at all, so this is a
  // prefix check. It also fixes that the token and the colour stand beside the settings object,
  // not inside it.
  EXPECT_EQ(primary.rfind(R"({"sessionId":"s1","authToken":"tok","color":"#E05F5F","settings":{)", 0), 0u) << primary;
  EXPECT_NE(primary.find(R"("allowAddMaster":true)"), std::string::npos);
  EXPECT_NE(primary.find(R"("warningsDisabled":true)"), std::string::npos);
  EXPECT_TRUE(app::settingsBodyCarriesToken(true, "tok", v, e));
  EXPECT_FALSE(app::settingsBodyCarriesToken(true, "", v, e));
  // The checks above look at fragments; parsing the text proves that the whole body is well-formed
  // JSON.
  EXPECT_TRUE(parse(primary).isObject());
}

// The miniature room: title bars, bars, tab strip, the 19 lines and the background, in the
// toolkit's byte order; the gradient style starts the bars white and lightens the quick bar.
TEST(RoomSettingsPage, PreviewOfThePalette) {
  // Every byte differs, so swapped channels or a wrong palette entry show up: 0x112233 has to
  // arrive as 0x332211.
  const app::Palette p = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF};
  // Finds the colour set for one property of one control and fails unless exactly one operation
  // sets it, which catches both a missing and a repeated assignment.
  auto colourOf = [](const std::vector<app::ThemeOp>& ops, const std::string& control, app::ThemeSet what) {
    int found = 0;
    uint32_t colour = 0;
    for (const app::ThemeOp& op : ops)
      if (op.control == control && op.what == what) {
        ++found;
        colour = op.colour;
      }
    EXPECT_EQ(found, 1) << control;
    return colour;
  };
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "gradient");
    const std::vector<app::ThemeOp> ops = app::desktopPreviewOps(p, flat);
    EXPECT_EQ(colourOf(ops, "PT1", app::ThemeSet::Color), 0xFFEEDDu);
    EXPECT_EQ(colourOf(ops, "PT4", app::ThemeSet::Color), 0xFFEEDDu);
    EXPECT_EQ(colourOf(ops, "pnlBG", app::ThemeSet::Color), 0x332211u);
    EXPECT_EQ(colourOf(ops, "PTB", app::ThemeSet::TabBackgroundStart), 0x665544u);
    // The flat style fills the bar with the palette's second colour from the start, while the
    // gradient style begins with white and reaches that same colour at Gradient4.
    EXPECT_EQ(colourOf(ops, "PF2", app::ThemeSet::Gradient1), flat ? 0x665544u : 0xFFFFFFu);
    EXPECT_EQ(colourOf(ops, "PF3", app::ThemeSet::Gradient4), 0x665544u);
    EXPECT_EQ(colourOf(ops, "PQ", app::ThemeSet::Gradient1), 0x665544u);
    // 0x44 0x55 0x66 lightened by 80 each: 0x94 0xA5 0xB6.
    EXPECT_EQ(colourOf(ops, "PQ", app::ThemeSet::Gradient2), flat ? 0x665544u : 0xB6A594u);
    int lines = 0;
    // Lines are recognised by their name prefix, and each must carry the third palette colour in
    // either style.
    for (const app::ThemeOp& op : ops)
      if (op.control.rfind("PL", 0) == 0) {
        ++lines;
        EXPECT_EQ(op.colour, 0x998877u) << op.control;
      }
    EXPECT_EQ(lines, 19);
    // The numbering of the lines has a gap, so a plain loop over the names would address a PL10
    // that must not be there.
    EXPECT_TRUE(std::none_of(ops.begin(), ops.end(), [](const app::ThemeOp& op) { return op.control == "PL10"; }));
  }
}

}  // namespace
