// The room form TFRMMAIN loaded through the real control factory in English and Arabic: the
// controls the room window binds by name exist with the classes it looks them up as, the menus and
// image lists are there, and the window laid out at a desktop size is saved as room_form_en.png
// and room_form_ar.png (test artifacts) and checked at sampled pixels.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/tab_set.h"
#include "toolkit/tests/controls_test_util_win32.h"
#include "toolkit/tests/test_controls_win32.h"
#include "toolkit/track_bar.h"

namespace {

std::unique_ptr<vcl::Form> loadRoomForm(int language) {
  ctltest::setUpControls();
  const int saved = app::uiLanguage;
  app::uiLanguage = language;
  auto form = std::make_unique<vcl::Form>();
  const bool loaded = form->loadFromPack("TFRMMAIN", nullptr);
  app::uiLanguage = saved;
  if (!loaded) return nullptr;
  return form;
}

enum class Kind { Panel, GradPanel, Label, Image, Glossy, Edit, TabSet, Marquee, TrackBar };

bool isKind(vcl::Ctl* c, Kind k) {
  switch (k) {
    case Kind::Panel: return dynamic_cast<vcl::Panel*>(c) != nullptr;
    case Kind::GradPanel: return dynamic_cast<vcl::GradPanel*>(c) != nullptr;
    case Kind::Label: return dynamic_cast<vcl::Label*>(c) != nullptr;
    case Kind::Image: return dynamic_cast<vcl::Image*>(c) != nullptr;
    case Kind::Glossy: return dynamic_cast<vcl::GlossyBtn*>(c) != nullptr;
    case Kind::Edit: return dynamic_cast<vcl::Edit*>(c) != nullptr;
    case Kind::TabSet: return dynamic_cast<vcl::TabSet*>(c) != nullptr;
    case Kind::Marquee: {
      auto* m = dynamic_cast<vcl::ProgressMarquee*>(c);
      return m && m->marquee;
    }
    case Kind::TrackBar: return dynamic_cast<vcl::TrackBar*>(c) != nullptr;
  }
  return false;
}

// Every control the room window, its status indicators, composer, talk panel, theme, font tools
// and audio panel look up by name, with the class they are looked up as.
const struct {
  const char* name;
  Kind kind;
} kControls[] = {
    {"pnlTT", Kind::Panel},        {"pnlUsers", Kind::Panel},     {"pnlTextChat", Kind::Panel},
    {"PTab", Kind::TabSet},        {"txtMessage", Kind::Edit},    {"btnRoomName", Kind::Glossy},
    {"pnlNewMSGs", Kind::Panel},   {"pnlNoFlood", Kind::Panel},   {"pnlTPC", Kind::Panel},
    {"PnlReconnect", Kind::Panel}, {"pnlMute", Kind::Panel},      {"imgxMic", Kind::Image},
    {"imgxCam", Kind::Image},      {"ImgxTxt", Kind::Image},      {"ImgxPVT", Kind::Image},
    {"btnCount", Kind::Glossy},    {"btnStatus", Kind::Glossy},   {"btnSettings", Kind::Glossy},
    {"btnTalk", Kind::Glossy},     {"btnMute", Kind::Glossy},     {"btnCam", Kind::Glossy},
    {"btnSmiles", Kind::Glossy},   {"btnSend", Kind::Glossy},     {"btnPres", Kind::Glossy},
    {"btnTalking", Kind::Glossy},  {"btnUserName", Kind::Glossy}, {"lblTTimeF", Kind::Label},
    {"btnQ1", Kind::Glossy},       {"btnQ2", Kind::Glossy},       {"btnQ3", Kind::Glossy},
    {"btnQ4", Kind::Glossy},       {"btnQ5", Kind::Glossy},       {"btnQ6", Kind::Glossy},
    {"lblAttemps", Kind::Label},   {"lblReconnect", Kind::Label}, {"Label3", Kind::Label},
    {"Label8", Kind::Label},       {"lblMuteTF", Kind::Label},    {"Label7", Kind::Label},
    {"lblTitle", Kind::Label},     {"vstprbr1", Kind::Marquee},   {"vstprbrVoice", Kind::Marquee},
    {"TBClose", Kind::Panel},      {"TBMax", Kind::Panel},        {"TBMin", Kind::Panel},
    {"Image9", Kind::Image},       {"SBZ", Kind::Panel},          {"txtBar", Kind::GradPanel},
    {"TLine13", Kind::Panel},      {"Panel6", Kind::Panel},       {"xpnl1", Kind::GradPanel},
    {"btnFS1", Kind::Glossy},      {"btnFS2", Kind::Glossy},      {"btnFS3", Kind::Glossy},
    {"btnBold", Kind::Glossy},     {"btnItalic", Kind::Glossy},   {"btnUnderLine", Kind::Glossy},
    {"btn2", Kind::Glossy},        {"btnxFColor", Kind::Glossy},  {"pnlAudio", Kind::Panel},
    {"AudioBar", Kind::GradPanel}, {"WaveInBar", Kind::TrackBar}, {"WaveOutBar", Kind::TrackBar},
    {"TrackBar1", Kind::TrackBar}, {"btnInDev", Kind::Glossy},    {"btnOutDev", Kind::Glossy},
    {"BtnADVAudio", Kind::Glossy}, {"pnlMain", Kind::Panel},      {"pnlTL", Kind::Panel},
    {"pnlTR", Kind::Panel},        {"pnlTB", Kind::Panel},        {"barMMenu", Kind::GradPanel},
    {"QuickBar", Kind::GradPanel}, {"PT1", Kind::Panel},          {"PU1", Kind::Panel},
    {"mnuFile", Kind::Glossy},     {"mnuOptions", Kind::Glossy},  {"mnuFav", Kind::Glossy},
    {"menuHelp", Kind::Glossy},
};

// The popup menus and, for each, the items the room window binds, hides or adds beside.
const struct {
  const char* menu;
  const char* items[24];
} kMenus[] = {
    {"OptionsMenu",
     {"Settings1", "MenuItem18", "Available1", "Away1", "Busy1", "Phone2", "Eating1", "Sleeping2", "N7", "English2",
      "MenuItem17", "mnuNoSoundAlerts", "ShowRoomNotices1", "MnuNoSoundWTalk", "mnuChangePW"}},
    {"ULMenu",
     {"PrivateChat1",
      "mnuViewWebCam",
      "ViewProfile1",
      "Status2",
      "Available2",
      "Away2",
      "Busy2",
      "Phone1",
      "Lunch1",
      "Sleeping1",
      "N1",
      "mnuName",
      "mnuIgnore",
      "N2",
      "AdminMenu1",
      "mnuKick",
      "BanMachine1",
      "Silent1",
      "UnMuteUser1",
      "Mute1",
      "UpdateMicTime1",
      "UnlimitedMicTime1",
      "LowerHand1",
      "LowerAllHandsButMe1"}},
    {"ULMenu",
     {"LowerAllHandsButSelected1", "GiveMicToSelectedUser1", "DuplexTalk1", "SendWarning1", "ClearTheTextChat1",
      "GetUsersInfo1", "BroadcastMessage1", "SendVote1", "Manage1"}},
    {"txtMenu", {"Cut1", "Copy1", "Paste1", "Delete1", "MenuItem7"}},
    {"ChatMenu",
     {"MenuItem8", "mnuCopyChat", "MenuItem10", "mnuClearTAll", "MenuItem13", "N6", "CloseConversation1",
      "Closeotherconversations1"}},
    {"PrivateMenu", {"MenuItem34", "MenuItem35"}},
    {"STextPP", {"ST1", "ST2", "ST3", "ST4", "ST5", "ST6", "ST7", "ST8", "ST9", "ST10", "ST11", "ST12", "MenuItem16"}},
    {"FileMenu", {"N3", "English1", "MenuItem4", "ChangeFont1", "MenuItem14"}},
    {"HelpMenu", {"MenuItem20", "MenuItem31", "MenuItem33"}},
    {"FavMenu", {"mnuaddtofav", "btnFavManage"}},
    {"inDevices", {}},
    {"outDevices", {}},
};

TEST(RoomForm, EveryBoundControlMenuAndImageList) {
  auto form = loadRoomForm(0);
  ASSERT_TRUE(form);
  for (const auto& c : kControls) {
    vcl::Ctl* ctl = form->findAs<vcl::Ctl>(c.name);
    ASSERT_TRUE(ctl) << c.name;
    EXPECT_TRUE(isKind(ctl, c.kind)) << c.name;
  }
  for (const auto& m : kMenus) {
    vcl::PopupMenu* menu = form->findPopupMenu(m.menu);
    ASSERT_TRUE(menu) << m.menu;
    for (const char* item : m.items) {
      if (!item) break;
      EXPECT_TRUE(vcl::findMenuItem(menu->items, item)) << m.menu << "." << item;
    }
  }
  // The status items go into the sub-menus of the two menus.
  EXPECT_TRUE(vcl::findMenuItem(vcl::findMenuItem(form->findPopupMenu("OptionsMenu")->items, "MenuItem18")->items,
                                "Sleeping2"));
  EXPECT_TRUE(vcl::findMenuItem(vcl::findMenuItem(form->findPopupMenu("ULMenu")->items, "Status2")->items, "Lunch1"));

  ASSERT_TRUE(form->findImageList("ILMenuX"));
  vcl::ImageList* tools = form->findImageList("ILTools");
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->Width, 24);
  EXPECT_EQ(tools->count(), 15);

  // Geometry the window relies on: the logo fits the caption bar, the users pane is 414 wide, the
  // composer bar is 50 high at the bottom of the chat panel with its separator 2 pixels above it.
  vcl::Image* logo = form->findImage("Image9");
  EXPECT_TRUE(logo->picture);
  EXPECT_EQ(logo->width(), 31);
  EXPECT_GE(form->findPanel("pnlTT")->height(), logo->top() + 31);
  EXPECT_EQ(form->findPanel("pnlUsers")->width(), 414);
  vcl::Ctl* bar = form->findAs<vcl::Ctl>("txtBar");
  vcl::Ctl* chat = form->findPanel("pnlTextChat");
  EXPECT_EQ(bar->height(), 50);
  EXPECT_EQ(bar->top(), chat->height() - 52);
  EXPECT_EQ(form->findPanel("TLine13")->top(), bar->top() - 2);
  EXPECT_EQ(form->findAs<vcl::Ctl>("btnCam")->parent, form->findPanel("PT1"));
  EXPECT_EQ(form->findEdit("txtMessage")->parent, bar);
  EXPECT_EQ(form->findAs<vcl::Ctl>("btnSmiles")->parent, bar);
  EXPECT_EQ(form->findPanel("TBMax")->Caption, u"1");

  // Hidden until the window shows them.
  for (const char* hidden : {"pnlNewMSGs", "pnlNoFlood", "pnlTPC", "PnlReconnect", "pnlMute", "Panel6", "pnlAudio"}) {
    EXPECT_FALSE(form->findPanel(hidden)->Visible) << hidden;
  }
}

// The form laid out at a desktop size, painted and saved; colours sampled where the caption bar,
// the menu strip, the composer bar and the users pane are.
void renderAndCheck(int language, const wchar_t* file) {
  auto form = loadRoomForm(language);
  ASSERT_TRUE(form);
  vcl::Form& f = *form;
  ASSERT_TRUE(f.createWindow(nullptr));
  f.setClientSize(1280, 760);
  f.show(SW_SHOWNA);
  vcltest::pumpFor(60);
  const std::wstring path = vcltest::artifactDir() + file;
  ASSERT_TRUE(f.snapshot(std::u16string(path.begin(), path.end())));
  std::printf("room form snapshot: %ls\n", path.c_str());
  vcltest::Png png;
  ASSERT_TRUE(png.load(path));
  EXPECT_EQ(png.width, 1280);
  EXPECT_EQ(png.at(600, 20), 0xCA6D9Cu) << "caption bar";
  EXPECT_EQ(png.at(1278, 400), 0xCA6D9Cu) << "right frame";
  EXPECT_NE(png.at(600, 50), 0xCA6D9Cu) << "menu strip";
  EXPECT_EQ(png.at(1000, 400), 0xFFFFFFu) << "users pane";
  f.hide();
}

TEST(RoomForm, RendersInEnglish) {
  renderAndCheck(0, L"room_form_en.png");
  auto form = loadRoomForm(0);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->findGlossyBtn("btnTalk")->Caption, u"Talk");
}

TEST(RoomForm, RendersInArabic) {
  renderAndCheck(1, L"room_form_ar.png");
  auto form = loadRoomForm(1);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->findGlossyBtn("btnSend")->Caption, u"\u0625\u0631\u0633\u0627\u0644");
  EXPECT_EQ(form->findGlossyBtn("mnuFile")->Caption, u"\u0645\u0644\u0641");
}

}  // namespace
