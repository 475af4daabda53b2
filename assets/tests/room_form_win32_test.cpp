// The room form TFRMMAIN loaded through the real control factory in English and Arabic: the
// controls the room window binds by name exist with the classes it looks them up as, the menus and
// image lists are there, and the window laid out at a desktop size is saved as room_form_en.png
// and room_form_ar.png (test artifacts) and checked at sampled pixels.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/tests/room_form_names.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/font.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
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

// Whether the loaded control is of the toolkit class the form class makes.
bool madeAs(vcl::Ctl* c, std::string_view formClass) {
  if (formClass == "TPanel") return dynamic_cast<vcl::Panel*>(c) != nullptr;
  if (formClass == "TGradientPanel") return dynamic_cast<vcl::GradPanel*>(c) != nullptr;
  if (formClass == "TLabel") return dynamic_cast<vcl::Label*>(c) != nullptr;
  if (formClass == "TImage") return dynamic_cast<vcl::Image*>(c) != nullptr;
  if (formClass == "TGlossyButton") return dynamic_cast<vcl::GlossyBtn*>(c) != nullptr;
  if (formClass == "TMemo") {
    auto* e = dynamic_cast<vcl::Edit*>(c);
    return e && e->memo;
  }
  if (formClass == "TTabSet") return dynamic_cast<vcl::TabSet*>(c) != nullptr;
  if (formClass == "TMarqueeBar") {
    auto* m = dynamic_cast<vcl::ProgressMarquee*>(c);
    return m && m->marquee;
  }
  if (formClass == "TTrackBar") return dynamic_cast<vcl::TrackBar*>(c) != nullptr;
  return false;
}

TEST(RoomForm, EveryBoundControlMenuAndImageList) {
  auto form = loadRoomForm(0);
  ASSERT_TRUE(form);
  for (const auto& c : roomform::kControls) {
    vcl::Ctl* ctl = form->findAs<vcl::Ctl>(c.name);
    ASSERT_TRUE(ctl) << c.name;
    EXPECT_TRUE(madeAs(ctl, c.formClass)) << c.name;
  }
  for (const auto& m : roomform::kMenus) {
    vcl::PopupMenu* menu = form->findPopupMenu(m.menu);
    ASSERT_TRUE(menu) << m.menu;
    for (const char* item : m.items) {
      if (!item) break;
      vcl::MenuItem* found = vcl::findMenuItem(menu->items, item);
      ASSERT_TRUE(found) << m.menu << "." << item;
      // Drawn in the room's own menu style (accent highlight, 28-pixel rows, ILMenuX icons).
      EXPECT_EQ(found->onDrawItemName, "MenuDrawItem") << item;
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
  EXPECT_EQ(tools->count(), 17);
  // The text-bar glyphs other windows take by index: bold 28, italic 30, colour 31, larger 32,
  // reset 33, each the same picture as the font buttons' own.
  vcl::ImageList* textBar = form->findImageList("txtbarIL");
  ASSERT_TRUE(textBar);
  EXPECT_EQ(textBar->Width, 20);
  ASSERT_GT(textBar->count(), 33);
  for (vcl::Bitmap* p : textBar->pictures) EXPECT_TRUE(p && p->width == 20 && p->height == 20);
  auto samePixels = [](const vcl::Bitmap* a, const vcl::Bitmap* b) {
    return a && b && a->width == b->width && a->height == b->height && a->pixels() && b->pixels() &&
           std::equal(a->pixels(), a->pixels() + a->width * a->height, b->pixels());
  };
  const std::pair<int, const char*> glyphs[] = {{28, "PROFILE_BOLD"},
                                                {30, "PROFILE_ITALIC"},
                                                {31, "TXTBAR_PALETTE"},
                                                {32, "PROFILE_BIGGER"},
                                                {33, "PROFILE_RESET"}};
  for (const auto& [index, name] : glyphs)
    EXPECT_TRUE(samePixels(textBar->pictures[size_t(index)], vcl::getPackBitmap(name))) << index << " " << name;

  // Geometry the window relies on: the logo fits the caption bar, the users pane is 414 wide, the
  // composer bar is 50 high at the bottom of the chat panel with its separator 2 pixels above it.
  vcl::Image* logo = form->findImage("Image9");
  EXPECT_TRUE(logo->picture);
  EXPECT_EQ(logo->width(), 31);
  EXPECT_GE(form->findPanel("pnlTT")->height(), logo->top() + 31);
  EXPECT_EQ(form->findPanel("pnlUsers")->width(), 414);
  vcl::Ctl* bar = form->findAs<vcl::Ctl>("txtBar");
  vcl::Ctl* chat = form->findPanel("pnlTextChat");
  // The chat view the window creates at (2, 53) with 776 x 519 fits the chat panel, list included.
  EXPECT_GE(chat->width(), 2 + 776);
  EXPECT_GE(chat->height(), 53 + 519 + 52);
  vcl::Ctl* sbz = form->findPanel("SBZ");
  EXPECT_EQ(sbz->left() + sbz->width() + 2, 414);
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

// Everything the window reveals at run time shown at once, with the captions it would set: the
// moderator tools, the mute panel with its glyphs, the reconnect strip, the banners above the
// composer, the talk panel of another user holding the microphone, the font and audio panels.
// Saved as room_form_states_en.png and room_form_states_ar.png for review; checked at the banners.
void renderStates(int language, const wchar_t* file) {
  auto form = loadRoomForm(language);
  ASSERT_TRUE(form);
  vcl::Form& f = *form;
  ASSERT_TRUE(f.createWindow(nullptr));
  f.setClientSize(1280, 760);
  const bool ar = language == 1;
  const int savedLanguage = app::uiLanguage;
  app::uiLanguage = language;
  f.findGlossyBtn("btnRoomName")->Caption = ar ? u"\u0627\u0644\u0645\u0642\u0647\u0649" : u"Cafe";
  f.findLabel("lblTitle")->setText(ar ? u"\u0623\u0647\u0644\u0627\u064B \u0628\u0643\u0645" : u"Welcome to the cafe");
  f.findGlossyBtn("btnCount")->Caption = u"12";
  for (const char* q : {"btnQ1", "btnQ2", "btnQ3", "btnQ4", "btnQ5", "btnQ6", "btnSettings"})
    f.findGlossyBtn(q)->setVisible(true);
  const struct {
    const char* image;
    const char* picture;
  } blocked[] = {{"imgxMic", "XMIC"}, {"imgxCam", "XCAM"}, {"ImgxTxt", "XTEXT"}, {"ImgxPVT", "XPVT"}};
  for (const auto& b : blocked) f.findImage(b.image)->picture = vcl::getPackBitmap(b.picture);
  f.findPanel("pnlMute")->setVisible(true);
  f.findLabel("lblMuteTF")->setText(u"04:59");
  f.findPanel("PnlReconnect")->setVisible(true);
  f.findLabel("lblAttemps")->setText(u"3");
  f.findProgressMarquee("vstprbr1")->running = true;
  f.findProgressMarquee("vstprbr1")->phase = 200;
  f.findPanel("pnlNewMSGs")->setVisible(true);
  vcl::Panel* paused = f.findPanel("pnlNoFlood");
  paused->Caption = app::resourceString("UnitMain_rsTPause");
  paused->setVisible(true);
  f.findPanel("pnlTPC")->Caption = u"2";
  f.findPanel("pnlTPC")->setVisible(true);
  f.findPanel("pnlTPC")->bringToFront();
  f.findProgressMarquee("vstprbrVoice")->setVisible(false);
  f.findGlossyBtn("btnUserName")->Caption =
      app::resourceString("UnitMain_rsTU") + (ar ? u"\u0645\u0646\u0649" : u"Mona");
  f.findGlossyBtn("btnUserName")->setVisible(true);
  f.findGlossyBtn("btnTalking")->Caption = u"01:05";
  f.findGlossyBtn("btnTalking")->setVisible(true);
  f.findPanel("Panel6")->setVisible(true);
  f.findPanel("Panel6")->bringToFront();
  f.findPanel("pnlAudio")->setVisible(true);
  f.findPanel("pnlAudio")->bringToFront();
  app::uiLanguage = savedLanguage;
  f.show(SW_SHOWNA);
  vcltest::pumpFor(60);
  const std::wstring path = vcltest::artifactDir() + file;
  ASSERT_TRUE(f.snapshot(std::u16string(path.begin(), path.end())));
  std::printf("room form snapshot: %ls\n", path.c_str());
  vcltest::Png png;
  ASSERT_TRUE(png.load(path));
  // The held-message count is written in orange on the panel colour (the room theme recolours
  // the panel, not the text), over the paused banner above the composer bar.
  vcl::Panel* counter = f.findPanel("pnlTPC");
  const auto at = counter->formOffset();
  EXPECT_EQ(png.at(at.x + 2, at.y + 2), 0xF2ECF4u) << "counter face";
  int orange = 0;
  for (int y = at.y; y < at.y + counter->height(); ++y) {
    for (int x = at.x; x < at.x + counter->width(); ++x) {
      const uint32_t p = png.at(x, y);
      orange += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0xA0 && (p & 0xFF) < 0x60;
    }
  }
  EXPECT_GT(orange, 10) << "the count in orange";
  f.hide();
}

TEST(RoomForm, RendersEveryStateInEnglish) { renderStates(0, L"room_form_states_en.png"); }
TEST(RoomForm, RendersEveryStateInArabic) { renderStates(1, L"room_form_states_ar.png"); }

// The user menu (with its administration sub-menu) and the options menu drawn item by item in the
// room's menu style, side by side, for review: room_menus_en.png and room_menus_ar.png. The status
// pictures are appended to ILMenuX the way the window appends them.
void renderMenus(int language, const wchar_t* file) {
  auto room = loadRoomForm(language);
  ASSERT_TRUE(room);
  room->accentColor = 0xE6DCEA;  // the accent of the room's palette
  vcl::ImageList* icons = room->findImageList("ILMenuX");
  ASSERT_TRUE(icons);
  for (const char* status : {"S6", "S7", "S1", "S2", "S3", "S4", "S5"})
    icons->pictures.push_back(vcl::getPackBitmap(status));
  vcl::MenuItem* admin = vcl::findMenuItem(room->findPopupMenu("ULMenu")->items, "AdminMenu1");
  vcl::MenuItem* status = vcl::findMenuItem(room->findPopupMenu("OptionsMenu")->items, "MenuItem18");
  ASSERT_TRUE(admin && status);
  const int statusImages[] = {-1, 2, 3, 4, 5, 6};  // Available, Away (S1) ... Sleeping (S5)
  for (size_t i = 0; i < status->items.size() && i < std::size(statusImages); ++i)
    status->items[i]->ImageIndex = statusImages[i];
  const bool rtl = language == 1;
  struct Column {
    vcl::PopupMenu* menu;
    std::vector<vcl::MenuItem*> items;
  };
  std::vector<Column> columns(3);
  columns[0].menu = room->findPopupMenu("ULMenu");
  for (auto& i : columns[0].menu->items) columns[0].items.push_back(i.get());
  columns[1].menu = columns[0].menu;
  for (auto& i : admin->items) columns[1].items.push_back(i.get());
  columns[2].menu = room->findPopupMenu("OptionsMenu");
  for (auto& i : status->items) columns[2].items.push_back(i.get());
  for (auto& c : columns) c.menu->rightToLeft = rtl;
  const int columnWidth = 300, height = 560;
  vcl::Form canvas;
  ctltest::makeBlankForm(canvas, columnWidth * 3 + 40, height);
  vcl::PaintBox* box = vcl::addPaintBox(&canvas, columnWidth * 3 + 40, height);
  box->onPaint = [&](HDC dc, int x, int y, int w, int h) {
    vcl::fillRect(dc, x, y, x + w, y + h, 0xF7F4F8);
    for (size_t c = 0; c < columns.size(); ++c) {
      int top = y + 10;
      const int left = x + 10 + int(c) * (columnWidth + 10);
      for (vcl::MenuItem* item : columns[c].items) {
        vcl::MenuDrawData d{item, nullptr, 0, columns[c].menu, canvas.hwnd};
        MEASUREITEMSTRUCT mis{ODT_MENU};
        mis.itemData = ULONG_PTR(&d);
        vcl::measureMenuItem(&mis);
        DRAWITEMSTRUCT dis{ODT_MENU};
        dis.hDC = dc;
        dis.rcItem = {left, top, left + columnWidth, top + int(mis.itemHeight)};
        dis.itemData = ULONG_PTR(&d);
        dis.itemState = item == columns[c].items[1] ? ODS_SELECTED : 0;
        if (item->name == "mnuIgnore") item->Checked = true;
        vcl::drawMenuItem(&dis);
        top += int(mis.itemHeight);
      }
    }
  };
  box->invalidate();
  vcltest::pumpFor(30);
  const std::wstring path = vcltest::artifactDir() + file;
  ASSERT_TRUE(canvas.snapshot(std::u16string(path.begin(), path.end())));
  std::printf("room menus snapshot: %ls\n", path.c_str());
  canvas.hide();
}

TEST(RoomForm, MenusInTheRoomStyle) {
  renderMenus(0, L"room_menus_en.png");
  renderMenus(1, L"room_menus_ar.png");
}

}  // namespace
