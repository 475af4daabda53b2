// The users pane: the list's rows (avatar or portrait, badges, state glyphs, coloured name and
// mood), the row heights and the refresh that keeps the selection by id.
#include <windows.h>

#include <algorithm>
#include <string>

#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "graphics/shaped_text_win32.h"
#include "room_state/room_test_log_win32.h"
#include "room_state/user_list.h"
#include "room_window/room_menus_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/scroll_ctl.h"

namespace app {

namespace {

void drawGlyph(HDC dc, const std::string& name, int x, int y, int size) {
  if (name.empty()) return;
  if (vcl::Bitmap* b = vcl::getPackBitmap(name)) vcl::blendBitmapScaled(b, dc, x, y, size, size, 255, false);
}

// Symbols and emoji (U+2000 and above outside the Arabic presentation forms) that the list's font
// has no glyph of.
bool needsGlyphFallback(const std::u16string& text) {
  for (char16_t c : text)
    if ((c >= 0x2190 && c < 0x2C00) || (c >= 0xD800 && c < 0xDC00)) return true;
  return false;
}

// A name keeps its own reading order: right-to-left names are drawn with RTL reading.
bool rightToLeft(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x0590 && c <= 0x08FF; });
}

}  // namespace

int RoomWin::userRowHeight(int index) const {
  if (index < 0 || size_t(index) >= model.users.size()) return 40;
  return rowHeight(model.users[size_t(index)]);
}

void RoomWin::refreshUserList() {
  const int selected = model.selectedIndex();
  if (userList) {
    // The user at the top of the visible list stays there, at the same offset, whatever joined,
    // left or moved above it.
    const int topRow = userList->indexAt(0);
    const bool hadTop = topRow >= 0 && size_t(topRow) < shownUserIds_.size();
    const std::string topId = hadTop ? shownUserIds_[size_t(topRow)] : std::string();
    const int topOffset = hadTop ? userList->rowRect(topRow, 0, 0).top : 0;
    userList->setCount(int(model.users.size()), true);
    shownUserIds_.clear();
    for (const RoomUser& u : model.users) shownUserIds_.push_back(u.id);
    if (hadTop)
      if (auto it = std::find(shownUserIds_.begin(), shownUserIds_.end(), topId); it != shownUserIds_.end()) {
        const int row = int(it - shownUserIds_.begin());
        userList->scrollTo(userList->scrollOffset + userList->rowRect(row, 0, 0).top - topOffset);
      }
    userList->selectedIndex = selected;
    userList->invalidate();
  }
  updateTitle();
  if (menus) menus->updateModeratorButtons();
  if (roomTestLogActive()) {
    std::string line = "users " + std::to_string(model.users.size());
    for (const RoomUser& u : model.users)
      line += " " + u.username + ":" + std::to_string(u.status) + ":" + std::to_string(u.avatar);
    roomTestLog(line);
  }
}

void RoomWin::paintUserRow(HDC dc, const RECT& row, int index, bool selected) {
  if (index < 0 || size_t(index) >= model.users.size()) return;
  const RoomUser& user = model.users[size_t(index)];
  const int left = row.left, top = row.top, right = row.right, bottom = row.bottom;

  const RowContext context = model.rowContext(user, GetTickCount64(), speakerMuted);
  const RowGlyphs g = rowGlyphs(user, context);

  // A royal user's name style (1..100): its pack background stretched over the row, framed when
  // the row is selected.
  if (g.royal && user.nameStyle >= 1 && user.nameStyle <= 100) {
    if (vcl::Bitmap* background = vcl::getPackBitmap("MOBILE_R" + std::to_string(user.nameStyle)))
      vcl::blendBitmapScaled(background, dc, left, top, right - left, bottom - top, 255, false);
    if (selected) vcl::frameRect(dc, left, top, right, bottom - 1, 0xD77800);
  }

  if (!g.avatar.empty()) {
    if (vcl::Bitmap* b = vcl::getPackBitmap(g.avatar)) vcl::blendBitmap(b, dc, left + 3, top + 6, 255, false);
  } else if (g.royal) {
    // The side follows the row actually painted (the royal row is taller).
    const int side = std::min(int(bottom - top) - 6, 42);
    auto it = portraitCache.find(g.portraitKey);
    vcl::Bitmap* portrait = it != portraitCache.end() ? it->second : vcl::getPackBitmap(g.portraitFallback);
    if (portrait) vcl::blendBitmapScaled(portrait, dc, left + 3, top + 3, side, side, 255, false);
  }

  drawGlyph(dc, g.mic, right - 130, top + 1, 24);
  drawGlyph(dc, g.camera, right - 104, top + 1, 24);
  drawGlyph(dc, g.status, right - 78, top + 1, 24);
  drawGlyph(dc, g.text, right - 52, top + 1, 24);

  if (g.badge == "ROYAL_RIBBON") {
    if (vcl::Bitmap* ribbon = vcl::getPackBitmap(g.badge))
      vcl::blendBitmap(ribbon, dc, right - ribbon->width - 3, top, 255, false);
  } else if (!g.badge.empty()) {
    drawGlyph(dc, g.badge, right - 27, top + 2, 24);
  }

  vcl::Font nameFont;
  nameFont.name = u"Tahoma";
  nameFont.height = -13;
  nameFont.bold = g.boldName;
  RECT nameRect{left + (g.royal ? 46 : 33), top + (g.royal ? 8 : 10), std::max(left + 47, right - 151), top + 30};
  const UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | (g.royal ? DT_VCENTER : 0) |
                      (rightToLeft(user.displayName) ? DT_RTLREADING : 0);
  // A name or mood with a character the font lacks (an emoji) goes through Uniscribe, which
  // falls back to the emoji font (no end ellipsis then: it is cut at the edge).
  const bool nameSymbols = needsGlyphFallback(user.displayName);
  if (!nameSymbols || !vcl::drawShapedLine(dc, user.displayName, nameRect, rightToLeft(user.displayName), g.royal,
                                           nameFont.handle(), vcl::Color(user.color)))
    vcl::drawText(dc, user.displayName, nameRect, format, nameFont.handle(), vcl::Color(user.color));
  if (g.showMood) {
    vcl::Font moodFont;
    moodFont.name = u"Tahoma";
    moodFont.height = -11;
    RECT moodRect{left + 49, top + 28, right - 35, bottom - 2};
    if (!needsGlyphFallback(user.profileMood) ||
        !vcl::drawShapedLine(dc, user.profileMood, moodRect, false, false, moodFont.handle(), 0x808080))
      vcl::drawText(dc, user.profileMood, moodRect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, moodFont.handle(),
                    0x808080);
  }
}

}  // namespace app
