// The design self-test: every rule is read back from control properties or from pixels painted
// into a memory DC and compared with exact values.
#include "room_window/design_selftest_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "base/json.h"
#include "base/text_win32.h"
#include "core/settings.h"
#include "core/test_report.h"
#include "graphics/bitmap.h"
#include "resources/form_stream.h"
#include "room_chat/chat_view_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// Turns 0xRRGGBB, as the theme JSON writes it, into the 0x00BBGGRR order of GDI: 0x112233 becomes
// 0x332211. The middle byte is green in both and stays in place.
constexpr vcl::Color rgbText(uint32_t rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

// A 700 x 260 screen-compatible bitmap selected into a memory DC.
class Surface {
 public:
  Surface() {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and one made to
    // match it would have no colours. old_ is set only when both objects exist and the selection
    // worked, which is what ok reports.
    bitmap_ = CreateCompatibleBitmap(screen, 700, 260);
    ReleaseDC(nullptr, screen);
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~Surface() {
    // The bitmap is taken out of the DC before it is deleted, since GDI objects must not be
    // deleted while selected.
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  bool ok() const { return old_ != nullptr; }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  // The value is in 0x00BBGGRR order, so in the checks below 0x0000FF is red and 0xFF0000 is blue.
  // A point outside the bitmap gives CLR_INVALID, which the mask turns into white, so coordinates
  // have to stay within 700 x 260.
  uint32_t at(int x, int y) const { return GetPixel(dc_, x, y) & 0xFFFFFFu; }
  // The parent fill under the control, then the control at the origin.
  void paint(vcl::Ctl& control, vcl::Color parent, int width = 100, int height = 50) {
    vcl::fillRect(dc_, 0, 0, width, height, parent);
    control.paint(dc_, 0, 0);
    // GDI may hold drawing calls back in a batch; the flush finishes them before pixels are read.
    GdiFlush();
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Weighted darkness of the 88 x 38 pixels at the origin (red byte at most 253 weighs 254 - red).
struct Darkness {
  double total = 0, x = 0, y = 0;
};
// x and y first collect weighted sums and become the centre of the dark pixels after the division.
// A black pixel weighs 254 and one with red 253 weighs 1. On an all-white area the total stays 0
// and the division is skipped.
Darkness darkness(const Surface& s) {
  Darkness d;
  for (int y = 0; y < 38; ++y)
    for (int x = 0; x < 88; ++x) {
      const int red = int(s.at(x, y) & 0xFF);
      if (red > 253) continue;
      const double w = 254 - red;
      d.total += w;
      d.x += w * x;
      d.y += w * y;
    }
  if (d.total > 0) {
    d.x /= d.total;
    d.y /= d.total;
  }
  return d;
}

// A control that was not found gives false, so a missing name fails its check instead of being
// read through a null pointer.
bool colorIs(vcl::Ctl* c, vcl::Color want) { return c && c->Color == want; }
bool gradientIs(vcl::GradPanel* g, vcl::Color c1, vcl::Color c2) { return g && g->Color1 == c1 && g->Color2 == c2; }

bool applyRoomJson(RoomWin& room, const char* text) {
  JsonValue v;
  if (!parseJson(text, v)) return false;
  room.applyDesktopTheme(v);
  return true;
}

void roomPaletteChecks(RoomWin& room, const std::function<void(bool, const char*)>& check) {
  vcl::Form& form = *room.form;
  const vcl::Color title = rgbText(0xDDEEFF), frame = rgbText(0x445566), border = rgbText(0x778899);
  // The second palette colour is expected as the frame and the third as the border. The title
  // colour is the room's own color, which here equals the fifth.
  applyRoomJson(
      room, R"({"color":"#DDEEFF","settings":{"desktopTheme":["#112233","#445566","#778899","#AABBCC","#DDEEFF"]}})");
  check(colorIs(form.findByName("pnlTT"), title), "Title picker updates the title independently");
  check(colorIs(form.findByName("PT1"), border), "Border picker updates the border controls");
  check(gradientIs(form.findGradPanel("AudioBar"), 0xFFFFFF, frame), "Gradient uses white then frame color");
  // The menu selection is drawn in the form's menu accent; the form's own Color is the window
  // background (palette colour 0).
  check(form.accentColor == frame, "Menu selection uses the independent frame color");

  // Each dialog is loaded from its form alone and themed with the colours the room has just taken,
  // so this loop has to follow the JSON above. The form's name also serves as the check's caption.
  for (const char* name : {"TFRMBANUSER", "TFRMADDUSER", "TFRMSETTINGS", "TFRMUSERPROFILE", "TFRMMANAGE"}) {
    auto dialog = std::make_unique<vcl::Form>();
    const bool loaded = dialog->loadFromPack(name, nullptr);
    if (loaded) room.applyThemeColours(*dialog);
    // TFRMMANAGE is checked on the gradient of pnlLC, the other four on btnbar.
    const char* bar = std::string_view(name) == "TFRMMANAGE" ? "pnlLC" : "btnbar";
    check(loaded && colorIs(dialog->findByName("pnlTT"), title) && colorIs(dialog->findByName("TLine1"), border) &&
              gradientIs(dialog->findGradPanel(bar), 0xFFFFFF, frame),
          name);
    dialog->destroy();
  }

  // Without a desktopTheme only the title follows the new room color. The bar must still have the
  // frame colour of the first JSON, so this check depends on the one applied before it.
  applyRoomJson(room, R"({"color":"#123456","settings":{}})");
  vcl::GradPanel* audio = form.findGradPanel("AudioBar");
  check(colorIs(form.findByName("pnlTT"), rgbText(0x123456)) && audio && audio->Color2 == frame,
        "A room without a saved desktop palette keeps its room color in the title bar");
  // Neither colours nor a palette are sent with the flag, so the two ends of the gradient need
  // only be equal to each other; no exact value is expected.
  applyRoomJson(room, R"({"settings":{"desktopThemeFlat":true}})");
  audio = form.findGradPanel("AudioBar");
  check(audio && audio->Color1 == audio->Color2, "Solid marker removes the gradient");
}

void chatViewChecks(ChatView& view, std::vector<ChatMsg>& rows, Surface& surface,
                    const std::function<void(bool, const char*)>& check) {
  ChatMsg arabic;
  arabic.senderName = u"Test";
  arabic.timeText = u"00:00";
  arabic.body = u"\u0645\u0631\u062D\u0628\u0627";
  ChatMsg join;
  join.kind = ChatKind::LocalNotice;
  join.noticeStyle = NoticeStyle::Joined;
  join.body = u"\u0627\u0646\u0636\u0645 Test";
  ChatMsg mixed;
  mixed.senderName = u"Test";
  mixed.timeText = u"00:00";
  // Emoji 49 has no video: it keeps the 28-pixel box (one with a video shows at its 52 pixels).
  mixed.body = u"Mixed text with :49. and a line\nsecond line";
  // The checks use fixed positions: row 0 is the Arabic message, row 1 the join notice and row 2
  // the mixed text with the emoji.
  rows = {arabic, join, mixed};
  for (auto& r : rows) r.fontSize = app::settings.chatFontSize;
  view.setMessages(&rows);
  view.relayout();

  // Takes the right edge of the widest run. The view is 700 pixels wide, so a short line set
  // against its right side would end far beyond 299.
  int right = 0;
  for (const auto& item : rows[0].layout) right = std::max(right, item.x + item.width);
  check(right >= 1 && right <= 299, "Short Arabic lines retain left paragraph alignment");

  view.scrollTo(0);
  int senderActions = 0;
  view.onNameClick = [&](const ChatMsg&) { ++senderActions; };
  // A click is a press and a release at the same point. At y 4 it falls on the sender's name in
  // the first row and at y 24 on the message below it; the count must go to 1 and then stay there.
  view.contentMouseDown(40, 4, vcl::MouseButton::Left);
  view.contentMouseUp(40, 4, vcl::MouseButton::Left);
  check(senderActions == 1, "Only the sender name span activates the sender action");
  view.contentMouseDown(40, 24, vcl::MouseButton::Left);
  view.contentMouseUp(40, 24, vcl::MouseButton::Left);
  check(senderActions == 1, "Message body does not activate the sender action");
  // The callback refers to a local counter, and the view goes on living after this function, so it
  // is removed here.
  view.onNameClick = nullptr;

  // Points into the row's layout, so it is used before the next relayout can rebuild the items.
  const ChatLayoutItem* lastEmoji = nullptr;
  for (const auto& item : rows[2].layout)
    if (item.isObject) lastEmoji = &item;
  check(vcl::getPackBitmap("E1") && lastEmoji && lastEmoji->width == 28 && lastEmoji->height == 28,
        "Mobile emoji artwork keeps the Windows 28-pixel chat box");

  const int noticeHeight = rows[1].height;
  check(noticeHeight >= 22 && noticeHeight <= 30, "Notice uses fixed Tahoma 10-point metrics");
  const int savedSize = app::settings.chatFontSize;
  // The size is changed in the settings and in each row, since a row carries its own. The notice
  // must have the same height at 24 as before, after which both are put back and laid out again.
  app::settings.chatFontSize = 24;
  for (auto& r : rows) r.fontSize = 24;
  view.relayout();
  check(rows[1].height == noticeHeight, "Changing message font does not enlarge system notices");
  app::settings.chatFontSize = savedSize;
  for (auto& r : rows) r.fontSize = savedSize;
  view.relayout();

  view.scrollTo(0);
  vcl::fillRect(surface.dc(), 0, 0, 700, 260, 0xFFFFFF);
  view.paint(surface.dc(), 0, 0);
  GdiFlush();
  // Row 1 is the join notice. The pixel just under its top edge is read, above the letters, so it
  // shows the background alone.
  const int rowTop = view.rowTops.size() > 1 ? view.rowTops[1] : 0;
  check(surface.at(100, rowTop + 1) == 0xE1FFE1, "Join notification uses H1 green background");
}

void gradientChecks(Surface& s, const std::function<void(bool, const char*)>& check) {
  vcl::GradPanel g;
  g.resize(20, 20);
  g.Color1 = g.Color2 = 0x0000FF;
  g.Opacity = 128;
  s.paint(g, 0xFF0000, 20, 20);
  // With 128 of 256 for the panel and 128 for the parent, full red and full blue each give 255 x
  // 128 / 256 = 127, which is 7F. Dividing by 255 would make the red 80 instead.
  check(s.at(5, 5) == 0x7F007F, "Opacity blends with parent using byte /256 arithmetic");
  g.Opacity = 0;
  s.paint(g, 0xFF0000, 20, 20);
  check(s.at(5, 5) == 0xFF0000, "Zero opacity preserves the parent's painted color");

  g.resize(8, 8);
  g.Opacity = 255;
  g.Style = vcl::GradientStyle::Vista;
  g.Color1 = 0xF0F0F0;
  g.Color2 = g.Color3 = g.Color4 = 0xA0A0A0;
  s.paint(g, 0xFF0000, 20, 20);
  // The top row is expected at C8 (200), midway between F0 (240) and A0 (160). Row 4, the first of
  // the lower half, is darker than any of the colours set.
  check(s.at(0, 0) == 0xC8C8C8 && s.at(0, 4) == 0x787878, "Vista ramp has light top and dark center crease");
  g.Center = true;
  g.Color3 = 0;
  g.Color4 = 0x2864C8;
  s.paint(g, 0xFF0000, 20, 20);
  // In a width of 8 the mirror of x is 7 - x, so 7 pairs with 0 and 5 with 2. The last comparison
  // proves that the colour does change across the panel; on a flat fill the first two would hold
  // by themselves.
  check(s.at(7, 1) == s.at(0, 1) && s.at(5, 1) == s.at(2, 1) && s.at(2, 1) != s.at(0, 1),
        "Center flag mirrors the horizontal gradient");
}

void glossyChecks(Surface& s, const std::function<void(bool, const char*)>& check) {
  // The button lives on a blank form so that it can be its form's focused control.
  vcl::Form holder;
  auto owned = std::make_unique<vcl::GlossyBtn>();
  vcl::GlossyBtn& b = *owned;
  holder.addChild(std::move(owned));
  // The node has a class name and no properties, so what the button has after load are its
  // constructor's values.
  vcl::FormNode node;
  node.className = "TGlossyButton";
  b.load(node);
  check(b.width() == 57 && b.height() == 27 && b.Color == 0xFFFFFF && b.ColorFrame == 0x808080 && b.ColorDown == 0 &&
            b.GlossyLevel == 37,
        "Glossy omitted form properties preserve constructor defaults");
  check(b.TextAlign == vcl::TextAlignment::Left && b.ShadowStyle == vcl::ShadowStyle::Soft && b.ownFont &&
            b.Font.color == 0xFFFFFF,
        "Glossy constructor owns its white font, left text alignment, and ssGlow state");

  b.resize(24, 20);
  b.Color = 0x0000FF;
  b.ColorDown = 0xFF0000;
  b.GlossyLevel = 100;
  b.Caption.clear();
  b.SingleBorder = true;
  b.Flat = true;
  b.Glossy = false;

  s.paint(b, 0x4F2309);
  // The parent colour has three different bytes, so a fill or tint in any channel would show.
  check(s.at(12, 10) == 0x4F2309, "Glossy Flat idle preserves painted parent instead of filling Color");
  b.Flat = false;
  s.paint(b, 0);
  // The parent is black here, so the pixel is the fill's share alone: red 255 comes out as C3
  // (195). The same strength returns below for the pressed, duo, focused and disabled fills.
  check(s.at(12, 10) == 0x0000C3, "Normal non-glossy fill uses MulDiv level alpha and /256 parent blending");
  b.ColorFrame = 0xFFFFFF;
  s.paint(b, 0);
  check(s.at(0, 0) == 0 && s.at(23, 19) == 0,
        "Inset Glossy fill preserves the captured parent's extreme corner pixels");
  check(s.at(0, 4) == 0x808080, "Glossy frame uses truncated 50 percent alpha 127 rather than rounded 128");
  // 40 is half of the 80 read on the frame's edge, because beside the corners the frame is mixed
  // once more with the black parent.
  check(s.at(0, 1) == 0x404040 && s.at(1, 0) == 0x404040 && s.at(23, 18) == 0x404040,
        "Eight corner pixels blend the frame with parent pixels after the outer polyline");
  b.Glossy = true;
  b.GlossyLevel = 0;
  s.paint(b, 0);
  // With the level at 0 the gloss is what remains: light in the upper half at row 4, none at row
  // 14. AltRender below must give the same 76 in all three channels, white instead of the button's
  // colour.
  check(s.at(12, 4) == 0x000076 && s.at(12, 14) == 0,
        "Normal glossy 176 ramp uses the inset fill rectangle height and row origin");
  b.AltRender = true;
  s.paint(b, 0);
  check(s.at(12, 4) == 0x767676 && s.at(12, 14) == 0, "AltRender overlays white using the inset ramp coordinates");
  b.Glossy = false;
  b.GlossyLevel = 100;
  s.paint(b, 0x4F2309);
  check(s.at(12, 10) == 0x4F2309, "AltRender with Glossy false leaves interior parent pixels untouched");
  b.AltRender = false;
  b.Down = true;
  s.paint(b, 0);
  check(s.at(12, 10) == 0xC30000, "Glossy Down state uses exact ColorDown tint without invented darkening");
  check(s.at(8, 1) == 0x5F5F5F && s.at(8, 18) == 0xA0A0A0,
        "Pressed Glossy bevel uses 75 percent frame over black on top and white on bottom");
  b.Down = false;
  b.hovered = true;
  s.paint(b, 0);
  check(s.at(8, 1) != 0x5F5F5F, "Hover alone does not draw the pressed inset bevel");

  b.resize(48, 20);
  b.DuoStyle = true;
  b.Down = true;
  // The width is 48, so the border between the two parts is x = 28, which still counts as the main
  // area; 29 is the first pixel of the arrow. The press only records the part, while Down was set
  // by hand, and the two fills must change places between the two checks.
  b.mouseDown(28, 10, vcl::MouseButton::Left);
  s.paint(b, 0);
  check(s.at(10, 1) == 0x5F5F5F && s.at(32, 10) == 0x0000C3 && s.at(10, 10) == 0xC30000,
        "Duo boundary x=Width-20 depresses only the main area with fill partition");
  b.mouseDown(29, 10, vcl::MouseButton::Left);
  s.paint(b, 0);
  check(s.at(30, 5) == 0x5F5F5F && s.at(10, 10) == 0x0000C3 && s.at(32, 10) == 0xC30000,
        "Duo x greater than Width-20 depresses only the arrow area's exact inner path");

  b.resize(24, 20);
  b.DuoStyle = false;
  b.hovered = false;
  b.Down = false;
  b.Flat = true;
  b.Color = 0;
  b.LightHeight = 10;
  b.AltFocus = false;
  // The focus light is drawn for the form's focused control, which is why the button was given a
  // form of its own.
  holder.focusedCtl = &b;
  s.paint(b, 0);
  // The values fit two rounded steps, the first by distance from the side and the second by depth.
  // At x 11 of a half width of 12, 255 x 11 / 12 is 234, and row 18 is 8 of 10 rows into the
  // light, giving 187 or BB. At x 5 the steps give 106 and then 85, or 55. Columns 11 and 12 are
  // the middle pair and must match.
  check(s.at(11, 18) == 0x00BBBB && s.at(12, 18) == 0x00BBBB && s.at(5, 18) == 0x005555,
        "Default AltFocus false uses the mirrored two-MulDiv bottom light");
  check(s.at(11, 9) == 0 && s.at(11, 10) == 0,
        "LightHeight confines focus tint to the bottom region with zero strength at its first row");
  b.LightHeight = 3;
  s.paint(b, 0);
  // With 3 rows the light starts at row 17, so row 18 is one third of the way in: 234 / 3 = 78, or
  // 4E. Row 16 now lies above the light and stays black.
  check(s.at(11, 18) == 0x004E4E && s.at(11, 16) == 0,
        "Changing LightHeight updates the exact vertical MulDiv falloff");
  b.AltFocus = true;
  s.paint(b, 0);
  // Row 9 was black under the bottom light, so a colour there shows that the whole area is filled.
  check(s.at(11, 9) == 0x00C3C3, "AltFocus true uses the configured fill callback instead of the bottom light");

  b.Color = 0x0000FF;
  holder.focusedCtl = nullptr;
  b.LightHeight = 27;
  b.AltFocus = false;
  b.Flat = false;
  b.Down = false;
  b.Enabled = false;
  s.paint(b, 0);
  // The same value as for the enabled button, so being disabled must not change the fill.
  check(s.at(12, 10) == 0x0000C3, "Disabled Glossy preserves its fill instead of whitening its base");

  b.Flat = true;
  b.resize(90, 40);
  b.Caption = u"MMMM";
  b.Font.height = -28;
  b.Font.bold = true;
  b.ColorDisabled = 0x5A280A;
  b.ShadowStyle = vcl::ShadowStyle::None;
  b.noShadow = true;
  s.paint(b, 0xFFFFFF);
  // One pixel of the exact colour is enough. Smoothed letter edges are mixed with the white
  // parent, but the large bold strokes have solid cores where ColorDisabled appears unmixed.
  bool disabledText = false;
  for (int y = 3; y <= 35 && !disabledText; ++y)
    for (int x = 3; x <= 84 && !disabledText; ++x) disabledText = s.at(x, y) == 0x5A280A;
  check(disabledText, "Disabled Glossy caption uses exact ColorDisabled, without extra gray mixing");

  b.Enabled = true;
  b.Font.color = 0xFFFFFF;
  b.Caption = u"MM";
  b.Font.height = -20;
  b.TextAlign = vcl::TextAlignment::Right;
  b.ColorShadow = 0;
  s.paint(b, 0xFFFFFF);
  // The text and the parent are both white and Flat leaves the parent in place, so whatever
  // darkness is found could come only from a shadow. The two shadow styles below are measured on
  // the same setup.
  bool allWhite = true;
  for (int y = 0; y < 38 && allWhite; ++y)
    for (int x = 0; x < 88 && allWhite; ++x) allWhite = s.at(x, y) == 0xFFFFFF;
  check(allWhite, "ssNone leaves white text on a white parent without inventing a shadow");
  b.noShadow = false;
  b.ShadowStyle = vcl::ShadowStyle::Soft;
  s.paint(b, 0xFFFFFF);
  const Darkness glow = darkness(s);
  check(glow.total > 1000, "ssGlow mask makes the white caption legible");
  b.ShadowStyle = vcl::ShadowStyle::Drop;
  s.paint(b, 0xFFFFFF);
  const Darkness drop = darkness(s);
  // The centre of the drop shadow's darkness must lie more than 0.2 pixels to the right of and
  // below that of the glow, which compares the two without fixing single pixels.
  check(drop.total > 1000 && drop.x > glow.x + 0.2 && drop.y > glow.y + 0.2,
        "ssDrop shifts shadow right and down relative to ssGlow");
  holder.focusedCtl = nullptr;
}

}  // namespace

// Returns 2 when the report cannot be opened, 1 when the room form does not load or a check fails,
// and 0 otherwise. The checks count through report into the two local counters. If the form is
// missing, the function ends without a summary, since the later checks need it.
int designSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };

  auto room = std::make_unique<RoomWin>();
  const bool built = room->buildFromForm(false);
  check(built && room->form && room->form->resourceName == "TFRMMAIN", "Room form loads without a server session");
  if (!built || !room->form || !room->form->hwnd) {
    fclose(file);
    return 1;
  }
  roomPaletteChecks(*room, check);

  const int savedFontSize = app::settings.chatFontSize;
  // The view reads the global font size, so it is set to a fixed 10 for the measured heights and
  // restored after the block.
  app::settings.chatFontSize = 10;
  {
    Surface surface;
    vcl::Panel parent;
    ChatView* view = addChatView(&parent, 0, 0, 700, 260);
    // Declared here rather than in chatViewChecks because the view keeps pointing at the rows for
    // the painting at the end of the block.
    std::vector<ChatMsg> rows;
    if (surface.ok()) {
      chatViewChecks(*view, rows, surface, check);
      gradientChecks(surface, check);
      glossyChecks(surface, check);
      view->selectionAnchor = view->selectionEnd = -1;  // the presses above selected a row
      view->scrollTo(0);
      // The gradient and button checks painted over the surface, so it is cleared and the chat
      // drawn again before the picture is saved. Its name is the report's path with .png added,
      // for example report.txt.png.
      vcl::fillRect(surface.dc(), 0, 0, 700, 260, 0xFFFFFF);
      view->paint(surface.dc(), 0, 0);
      GdiFlush();
      vcl::saveBitmapPng(surface.bitmap(), fromWide(reportPath) + u".png");
    } else {
      check(false, "The offscreen surface is created");
    }
    // rows is destroyed before the parent panel, so the view drops its pointer to it first.
    view->setMessages(nullptr);
  }
  app::settings.chatFontSize = savedFontSize;

  writeTestSummary(report);
  fclose(file);
  room.reset();
  return failed ? 1 : 0;
}

}  // namespace app
