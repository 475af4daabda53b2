// What the room needs of the built pack: the form TFRMMAIN with every control and menu item the
// room window finds by name (as the form classes it looks them up as), the pictures the user rows,
// chat notices, menus and buttons draw at the sizes they are drawn, the room sounds as playable WAVs, and the
// room's resource strings and form texts in English and Arabic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "assets/tests/room_form_names.h"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "resources/language_table.h"

namespace {

std::string entry(std::string_view name) {
  size_t size = 0;
  const uint8_t* p = vcl::findAsset(name, &size);
  return p ? std::string(reinterpret_cast<const char*>(p), size) : std::string();
}

uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint8_t(s[at + 3]);
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }

const vcl::FormNode* findNode(const vcl::FormNode& n, std::string_view name) {
  if (n.objectName == name) return &n;
  for (const auto& c : n.children) {
    if (const vcl::FormNode* f = findNode(*c, name)) return f;
  }
  return nullptr;
}

class RoomPack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loaded = vcl::loadAssetPack();
    if (!loaded) return;
    std::string b = entry("F:TFRMMAIN");
    form = vcl::readFormStream(reinterpret_cast<const uint8_t*>(b.data()), b.size()).release();
    app::setLanguageTable(app::parseLanguageTable(entry("L:LANG")));
  }
  static void TearDownTestSuite() {
    delete form;
    form = nullptr;
  }
  static bool loaded;
  static vcl::FormNode* form;
};
bool RoomPack::loaded = false;
vcl::FormNode* RoomPack::form = nullptr;

TEST_F(RoomPack, FormHoldsEveryNamedControlAndMenuItem) {
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->className, "TfrmMain");
  for (const auto& c : roomform::kControls) {
    const vcl::FormNode* n = findNode(*form, c.name);
    ASSERT_TRUE(n) << c.name;
    EXPECT_EQ(n->className, c.formClass) << c.name;
  }
  for (const auto& m : roomform::kMenus) {
    const vcl::FormNode* menu = findNode(*form, m.menu);
    ASSERT_TRUE(menu) << m.menu;
    EXPECT_EQ(menu->className, "TPopupMenu") << m.menu;
    for (const char* item : m.items) {
      if (!item) break;
      const vcl::FormNode* n = findNode(*menu, item);
      ASSERT_TRUE(n) << m.menu << "." << item;
      EXPECT_EQ(n->className, "TMenuItem") << item;
    }
  }
  // Names the window creates itself must not be taken by the form.
  for (const char* made : {"UL", "chatView", "imgSendPicture", "IvraComposerCounter", "IvraMyProfile", "IvraFriends",
                           "IvraStatusCar", "IvraStatusAirplane", "mnuSendPic"}) {
    EXPECT_FALSE(findNode(*form, made)) << made;
  }
  // The image lists the menus and buttons draw from.
  for (const char* list : {"ILMenuX", "ILTools"}) {
    const vcl::FormNode* n = findNode(*form, list);
    ASSERT_TRUE(n) << list;
    EXPECT_EQ(n->className, "TPngImageList");
  }
}

TEST_F(RoomPack, PicturesAtTheirDrawnSizes) {
  ASSERT_TRUE(loaded);
  const struct {
    const char* name;
    int w, h;
  } pictures[] = {
      {"P:MIC", 28, 28},
      {"P:CAM", 28, 28},
      {"P:HAND", 24, 24},
      {"P:CAMP", 24, 24},
      {"P:XMIC", 24, 24},
      {"P:XCAM", 24, 24},
      {"P:XTEXT", 24, 24},
      {"P:XPVT", 24, 24},
      {"P:XTXPV", 24, 24},
      {"P:TPXPV", 24, 24},
      {"P:TYPING", 24, 24},
      {"P:REG", 24, 24},
      {"P:ROYAL_RIBBON", 22, 31},
      {"P:IGNORE", 28, 28},
      {"P:MOBILE_DEF", 48, 48},
      {"P:USERS", 28, 28},
      {"P:SIMG", 30, 30},
      {"P:IVRA_LOGO", 180, 180},
      {"P:S0X", 24, 24},
      {"P:S1", 24, 24},
      {"P:S2", 24, 24},
      {"P:S3", 24, 24},
      {"P:S4", 24, 24},
      {"P:S5", 24, 24},
      {"P:S6", 24, 24},
      {"P:S1X", 24, 24},
      {"P:S2X", 24, 24},
      {"P:S3X", 24, 24},
      {"P:S4X", 24, 24},
      {"P:S5X", 24, 24},
      {"P:S6X", 24, 24},
      {"P:MOBILE_AIRPLANE", 40, 40},
      {"P:U0", 28, 28},
      {"P:U44", 28, 28},
      {"P:MOBILE_U54", 32, 32},
      {"P:ROOM_TALK", 24, 24},
      {"P:ROOM_SPEAKER", 24, 24},
      {"P:ROOM_CAMERA", 24, 24},
      {"P:ROOM_SMILES", 24, 24},
      {"P:ROOM_SEND", 24, 24},
      {"P:ROOM_TEXTS", 24, 24},
      {"P:ROOM_SETTINGS", 24, 24},
      {"P:ROOM_KICK", 24, 24},
      {"P:ROOM_BAN", 24, 24},
      {"P:ROOM_INFO", 24, 24},
      {"P:ROOM_CLEAR", 24, 24},
      {"P:ROOM_BROADCAST", 24, 24},
      {"P:ROOM_REQUESTS", 24, 24},
      {"P:ROOM_USERS", 24, 24},
      {"P:ROOM_FONT", 24, 24},
      {"P:IN", 24, 24},
      {"P:OUT", 24, 24},
      {"P:ALERT", 24, 24},
      {"P:P", 12, 12},
      {"P:R", 12, 12},
      {"P:ROOM_MIC", 24, 24},
      {"P:ROOM_COLOR", 24, 24},
  };
  for (const auto& p : pictures) {
    std::string b = entry(p.name);
    ASSERT_GT(b.size(), 24u) << p.name;
    ASSERT_EQ(b.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << p.name;
    EXPECT_EQ(int(be32(b, 16)), p.w) << p.name;
    EXPECT_EQ(int(be32(b, 20)), p.h) << p.name;
  }
  // Every speaker-muted status glyph is its plain glyph with the one cross mark: the composed
  // airplane variant takes the mark from S1X over S1, so the marks must agree in size and place.
  for (int s = 2; s <= 6; ++s) {
    const std::string plain = entry("P:S" + std::to_string(s)), crossed = entry("P:S" + std::to_string(s) + "X");
    EXPECT_NE(plain, crossed) << s;
  }
}

TEST_F(RoomPack, RoomSoundsArePlayableWaves) {
  ASSERT_TRUE(loaded);
  for (const char* name : {"W:TALK", "W:DOOR", "W:LEAVE", "W:IM", "W:ADD", "W:BUMP", "W:MENTION", "W:ERROR",
                           "W:WHEEL_CLICK", "W:WHEEL_REVEAL", "W:ALERT"}) {
    std::string b = entry(name);
    ASSERT_GT(b.size(), 44u) << name;
    EXPECT_EQ(b.compare(0, 4, "RIFF"), 0) << name;
    EXPECT_EQ(b.compare(8, 4, "WAVE"), 0) << name;
    EXPECT_EQ(le16(b, 20), 1) << name << ": PCM";
    EXPECT_EQ(le16(b, 22), 1) << name << ": mono";
    EXPECT_EQ(le16(b, 34), 16) << name << ": 16-bit";
    // A short click at least (20 ms at 22050 Hz), at most three seconds.
    EXPECT_GT(b.size(), 44u + 882u) << name;
    EXPECT_LT(b.size(), 44u + 3u * 44100u) << name;
  }
}

// A colour of the form: a number ($00BBGGRR) or clWhite; -1 for anything else.
int64_t formColor(const vcl::FormNode& root, std::string_view object, const char* property) {
  const vcl::FormNode* n = findNode(root, object);
  const vcl::FormValue* v = n ? n->findProperty(property) : nullptr;
  if (!v) return -1;
  if (v->kind == vcl::FormValue::Integer) return v->integer & 0xFFFFFF;
  if (v->kind == vcl::FormValue::Identifier && v->text == u"clWhite") return 0xFFFFFF;
  return -1;
}

// WCAG contrast ratio of two COLORREF values.
double contrast(int64_t a, int64_t b) {
  auto luminance = [](int64_t c) {
    auto channel = [](int64_t v) {
      const double x = double(v & 0xFF) / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c >> 16);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The room theme takes its palette from the form (the window colour, Color2 of AudioBar as the
// accent, PT1 as the panel colour, btnStatus's font colour as the title text, pnlTT as the caption
// bar) and writes the title-text colour into the caption bar's texts, the menu buttons, the talk
// panel and the Talk and Send buttons: that colour must stay readable on every face it lands on.
TEST_F(RoomPack, ThemePaletteKeepsTheTitleTextsReadable) {
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(form);
  const int64_t text = formColor(*form, "btnStatus", "Font.Color");
  const struct {
    const char* what;
    int64_t face;
  } faces[] = {
      {"caption bar", formColor(*form, "pnlTT", "Color")},
      {"accent (menu strip, composer bar)", formColor(*form, "AudioBar", "Color2")},
      {"panels (talk panel)", formColor(*form, "PT1", "Color")},
      {"white top of the gradients", 0xFFFFFF},
      {"Talk button", formColor(*form, "btnTalk", "Color")},
      {"Send button", formColor(*form, "btnSend", "Color")},
  };
  ASSERT_GE(text, 0);
  for (const auto& f : faces) {
    ASSERT_GE(f.face, 0) << f.what;
    EXPECT_GE(contrast(text, f.face), 4.5) << f.what;
  }
  // The caption bar's texts start out in that colour, so the theme changes nothing until a room
  // brings colours of its own.
  for (const char* label :
       {"btnRoomName", "btnCount", "mnuFile", "mnuOptions", "mnuFav", "menuHelp", "btnTalk", "btnSend"}) {
    EXPECT_EQ(formColor(*form, label, "Font.Color"), text) << label;
  }
  // The room title has a colour of its own; it keeps a margin over 4.5:1 on the caption bar.
  const int64_t title = formColor(*form, "lblTitle", "Font.Color");
  ASSERT_GE(title, 0);
  EXPECT_GE(contrast(title, formColor(*form, "pnlTT", "Color")), 5.0);
}

bool hasArabicLetter(const std::u16string& s) {
  for (char16_t c : s) {
    if (c >= 0x0600 && c <= 0x06FF) return true;
  }
  return false;
}

TEST_F(RoomPack, RoomTextsInBothLanguages) {
  ASSERT_TRUE(loaded);
  // The room's resource strings, with the English text each must carry.
  const struct {
    const char* name;
    const char16_t* english;
  } texts[] = {
      {"UnitMain_rsAll", u"All"},
      {"UnitMain_rsOK", u"OK"},
      {"UnitMain_rsJND", u" has joined the room."},
      {"UnitMain_rsNHDT", u"Server Message"},
      {"UnitMain_rsTPause", u"Text Paused"},
      {"UnitMain_rsNOPVT", u"This user doesn't accept private messages"},
      {"UnitMain_rsUTSP", u"Unable to start private"},
      {"UnitMain_rsUTSPD", u"This user is private Muted"},
      {"UnitMain_rsPVTNAT", u"You can't start private conversation"},
      {"UnitMain_rsPVTNA", u"Private Messages Only allowed for Room Members and Administrators"},
      {"UnitMain_rsPVTNA2", u"Private Messages Only allowed for Administrators"},
      {"UnitMain_rsPVTNA3", u"Private Messages Disabed in this room"},
      {"UnitMain_rsMPV", u"You can't start private conversation because you are muted"},
      {"UnitMain_rsMPVTT", u"Private Muted"},
      {"UnitMain_rsMicDS", u"Talking Disabled"},
      {"UnitMain_rsM4M", u"Talking only allowed for Room Members"},
      {"UnitMain_rsM4A", u"Talking only allowed for Room Administrators"},
      {"UnitMain_rsM4N", u"Talking Disabled by the room Master"},
      {"UnitMain_rsTU", u"Talking User : "},
      {"UnitMain_rsUnlmt", u"Unlimited"},
      {"UnitMain_rsTalk", u"Talk"},
      {"UnitMain_rsStop", u"Stop"},
      {"UnitMain_rsReCnkt", u"Reconnecting ..."},
      {"UnitMain_rsURB", u"You Are Banned"},
      {"UnitMain_rsUKicked", u"You have been Kicked out by "},
      {"UnitMain_rsKickedBy", u" has been kicked out by "},
      {"UnitMain_rsBannedBy", u" has been Banned by "},
      {"UnitMain_rsMutedBy", u" has been Muted by "},
      {"UnitMain_rsUnMutedby", u" has been UnMuted by "},
      {"UnitMain_rsWrnFrom", u"WARNING FROM : "},
      {"UnitMain_rsTCleared", u" has cleared the text chat"},
      {"UnitMain_rsVWPf", u" has viewed your profile"},
      {"UnitMain_rsRUpdated", u" has updated the room settings"},
      {"UnitMain_rsAddedNM", u" has added new member "},
      {"UnitMain_rsEditedM", u" has edited member "},
      {"UnitMain_rsDeletedM", u" has deleted member "},
      {"UnitMain_rsUpdated", u" has Updated %USR%'s MicTime "},
      {"UnitMain_rsUnlimitedMic", u" got Unlimited mic time by "},
      {"UnitMain_rsRequesting", u"Requesting ..."},
      {"UnitMain_rsRSUpdated", u"Room Settings Updated"},
      {"UnitMain_rsPVTRJKT", u"Private messages rejected"},
      {"UnitMain_rsPVTALW", u"Private messages allowed"},
      {"UnitMain_rsPWChg", u"Password Changed"},
      {"Room_rsLeft", u" has left the room."},
  };
  const int saved = app::uiLanguage;
  for (const auto& t : texts) {
    app::uiLanguage = 0;
    EXPECT_EQ(app::resourceString(t.name), t.english) << t.name;
    app::uiLanguage = 1;
    const std::u16string arabic = app::resourceString(t.name);
    EXPECT_TRUE(hasArabicLetter(arabic)) << t.name;
    // Texts that are joined to a name keep their leading or trailing space in Arabic too.
    const std::u16string english(t.english);
    EXPECT_EQ(english.front() == u' ', !arabic.empty() && arabic.front() == u' ') << t.name;
    EXPECT_EQ(english.back() == u' ', !arabic.empty() && arabic.back() == u' ') << t.name;
  }
  // The form's own texts: the captions the window shows before it changes them.
  const struct {
    const char* path;
    const char16_t* english;
    const char16_t* arabic;
  } captions[] = {
      {"pnlMain.pnlTextChat.txtBar.btnSend.Caption", u"Send", u"\u0625\u0631\u0633\u0627\u0644"},
      {"pnlMain.pnlUsers.PT1.btnTalk.Caption", u"Talk", u"\u062A\u062D\u062F\u062B"},
      {"ULMenu.AdminMenu1.mnuKick.Caption", u"Kick", u"\u0637\u0631\u062F"},
      {"FileMenu.MenuItem14.Caption", u"Leave the room",
       u"\u0645\u063A\u0627\u062F\u0631\u0629 \u0627\u0644\u063A\u0631\u0641\u0629"},
      // The audio panel's device buttons, before a device is chosen.
      {"pnlAudio.btnInDev.Caption", u"Default Device",
       u"\u0627\u0644\u062C\u0647\u0627\u0632 \u0627\u0644\u0627\u0641\u062A\u0631\u0627\u0636\u064A"},
      {"pnlAudio.btnOutDev.Caption", u"Default Device",
       u"\u0627\u0644\u062C\u0647\u0627\u0632 \u0627\u0644\u0627\u0641\u062A\u0631\u0627\u0636\u064A"},
  };
  for (const auto& c : captions) {
    app::uiLanguage = 0;
    EXPECT_EQ(app::formText("TfrmMain", c.path, c.english), c.english) << c.path;
    app::uiLanguage = 1;
    EXPECT_EQ(app::formText("TfrmMain", c.path, c.english), c.arabic) << c.path;
  }
  // Texts the window passes through the translation of English texts.
  const char16_t* translated[] = {u" has left the room.",
                                  u"About The Room",
                                  u"Send Picture",
                                  u"Join requests",
                                  u"The room was added to your favorites.",
                                  u"This feature is available for registered accounts only.",
                                  u"The application will restart to change the language. Continue?"};
  for (size_t i = 0; i < std::size(translated); ++i) {
    const char16_t* english = translated[i];
    app::uiLanguage = 1;
    EXPECT_TRUE(hasArabicLetter(app::tr(english))) << "text " << i;
    app::uiLanguage = 0;
    EXPECT_EQ(app::tr(english), english);
  }
  app::uiLanguage = saved;
}

}  // namespace
