/*
 * Paints a user's name over a stretched pack picture and runs the modal list in which that picture
 * is chosen. The preview and the list rows both go through paintUserNameRow, so a style looks the
 * same in either place. NameStylePicker holds the choice while the dialog runs, and index receives
 * it after the modal loop. Both public pickers end in runPicker and differ in the sample user and
 * the modal loop used.
 */
#include "profile/name_background_win32.h"

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "profile/name_style.h"
#include "room_chat/chat_layout.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"
#include "toolkit/scroll_ctl.h"

namespace app {

bool drawNameBackground(HDC dc, int style, const RECT& rect) {
  const std::string name = nameBackgroundPicture(style);
  if (name.empty() || rect.right <= rect.left || rect.bottom <= rect.top) return false;
  vcl::Bitmap* picture = vcl::getPackBitmap(name);
  if (!picture) return false;
  vcl::blendBitmapScaled(picture, dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 255, false);
  return true;
}

void paintUserNameRow(const RoomUser& user, HDC dc, const RECT& rect, int style) {
  // Whatever keeps the picture from being drawn, the row is still filled with white, so the icon
  // and text don't land on old pixels.
  if (style < 1 || !drawNameBackground(dc, style, rect))
    vcl::fillRect(dc, rect.left, rect.top, rect.right, rect.bottom, vcl::rgb(255, 255, 255));
  if (vcl::Bitmap* icon = vcl::getPackBitmap("U" + std::to_string(user.avatar)))
    vcl::blendBitmap(icon, dc, rect.left + 5, (rect.top + rect.bottom) / 2 - 14, 255, false);
  vcl::Font font;
  font.name = u"Tahoma";
  font.height = -13;
  font.bold = user.roleRank > 0;
  // The name keeps its own direction inside the row.
  const std::u16string name = wrapDirection(user.displayName);
  // The right edge is at least one pixel past the left one. A row from 0 to 30 gets max(41, 24) =
  // 41, a box one pixel wide, not an inverted one.
  const RECT text{rect.left + 40, rect.top, std::max<LONG>(rect.left + 41, rect.right - 6), rect.bottom};
  vcl::drawText(dc, name, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX, font.handle(),
                vcl::Color(user.color));
}

namespace {
// The callbacks refer to locals of this function, which works because the modal loop ends before
// it returns. The early returns leave index alone; after the loop it is written however the dialog
// was closed.
bool runPicker(const RoomUser& sample, HWND owner, int& index, RoomWin* room) {
  vcl::Form form;
  if (!form.loadFromPack("TFRMNAMEBG", owner)) return false;
  hookPreviewPage(form, true);  // a dialog preview run pictures it once shown
  bindDialogTitleBar(&form, "Image1", "Image7");
  vcl::Panel* box = form.findPanel("SBX");
  if (!box) return false;
  if (vcl::Ctl* old = form.findByName("imgNBG")) old->setVisible(false);
  if (vcl::Image* icon = form.findImage("Image7")) icon->onDblClick = [&form](vcl::Ctl*) { form.endModal(0); };

  // The picker compares with the clamped index: 150 comes back as 100, and the result is false if
  // no other row was selected.
  NameStylePicker picker(index);
  vcl::PaintBox* preview = vcl::addControl<vcl::PaintBox>(&form, 13, 34, 369, 50);
  preview->onPaint = [&](HDC dc, int x, int y, int w, int h) {
    paintUserNameRow(sample, dc, RECT{x + 1, y + 1, x + w - 1, y + h - 1}, picker.current());
    vcl::frameRect(dc, x, y, x + w, y + h, vcl::rgb(160, 160, 160));
  };
  preview->bringToFront();

  vcl::VList* list = vcl::addControl<vcl::VList>(box, 1, 1, box->width() - 2, box->height() - 2);
  list->rowHeight = kNameStyleRowHeight;
  // One row more than there are pictures, because row 0 is the plain background; row number and
  // style number are therefore the same.
  list->setCount(kNameStyleCount + 1, false);
  list->selectedIndex = picker.current();
  list->onDrawItem = [&](vcl::VList*, HDC dc, const RECT& row, int i, bool selected, bool) {
    const RECT inset{row.left + 4, row.top + 3, row.right - 4, row.bottom - 3};
    paintUserNameRow(sample, dc, inset, i);
    const vcl::Color frame = selected ? vcl::rgb(0, 120, 215) : vcl::rgb(190, 190, 190);
    vcl::frameRect(dc, inset.left, inset.top, inset.right, inset.bottom, frame);
    if (selected) vcl::frameRect(dc, inset.left + 1, inset.top + 1, inset.right - 1, inset.bottom - 1, frame);
  };
  list->onSelect = [&](vcl::VList*, int i) {
    picker.select(i);
    preview->invalidate();
  };
  list->onOpen = [&form](vcl::VList*, int) { form.endModal(1); };
  list->scrollTo(picker.scrollToShow(list->scrollOffset, list->height()));
  // The wheel scrolls the list wherever the cursor is in the picker (over the list it already has).
  form.onMouseWheel = [&form, list](int delta) {
    // The position is in screen coordinates, and the signed macros matter on monitors left of or
    // above the primary one, where it is negative.
    const DWORD at = GetMessagePos();
    POINT p{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (form.hwnd) ScreenToClient(form.hwnd, &p);
    const vcl::Ctl::Point origin = list->formOffset();
    const bool over =
        p.x >= origin.x && p.x < origin.x + list->width() && p.y >= origin.y && p.y < origin.y + list->height();
    if (!over) list->mouseWheel(delta);
  };
  if (vcl::GlossyBtn* ok = form.findGlossyBtn("btnCancel")) ok->onClick = [&form](vcl::Ctl*) { form.endModal(1); };
  form.realignTree();
  form.realizeTree();
  hookPreviewPage(form, true);
  if (room)
    room->runDialogModal(form, owner);
  else
    form.showModal(owner);
  index = picker.current();
  return picker.changed();
}
}  // namespace

bool pickNameBackground(const RoomUser& sample, HWND owner, int& index) {
  return runPicker(sample, owner, index, nullptr);
}

bool pickNameBackground(RoomWin& room, HWND owner, int& index) {
  if (room.port().ended() || !room.form) return false;
  const Session& s = room.port().session();
  RoomUser sample;
  if (const RoomUser* own = room.model.findUser(s.sessionId)) {
    // The picker gets a copy, so it doesn't depend on the model's entry while the dialog is open.
    sample = *own;
  } else {
    sample.id = s.sessionId;
    sample.username = s.username;
    sample.displayName = utf8ToUtf16(s.username);
    sample.avatar = s.avatar;
  }
  return runPicker(sample, owner ? owner : room.form->hwnd, index, &room);
}

}  // namespace app
