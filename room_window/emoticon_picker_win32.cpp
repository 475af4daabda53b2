/*
 * Loads the emoticons form on the first show and afterwards hides and shows that same form. The
 * smile button opens it; a left click on a cell puts an emoji into the room's composer, a right
 * click also sends the text, and typed characters go to the composer too. The form's Tag holds the
 * open tab, or -1 before one is chosen. Pages get their pictures when first opened, while the
 * most-used cells are filled again on each show. Losing activation hides the window, so moving the
 * focus to the composer also closes it.
 */
#include "room_window/emoticon_picker_win32.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "core/settings.h"
#include "graphics/bitmap.h"
#include "graphics/emoji.h"
#include "resources/language.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// Tab 0 is the most-used page, 1 to 4 are the form's own pages and 5 is the page built in
// create().
constexpr int kTabCount = 6;
constexpr int kPageCodeLast = 192;  // the four pages hold codes 1..192; higher ones go on tab 5

std::vector<int> mostUsed(const Settings& s) {
  return mostUsedEmoji(s, [](int code) { return vcl::isKnownEmoji(code); });
}

// Pictures in the window stay still: the chat shows the animations.
void showStill(vcl::Image* image, vcl::Bitmap* picture) {
  image->picture = picture;
  image->animated = false;
  image->invalidate();
}

}  // namespace

EmoticonPicker::EmoticonPicker(RoomWin& room) : clock([] { return uint64_t(GetTickCount64()); }), room_(room) {
  if (!room_.form) return;
  button_ = room_.form->findGlossyBtn("btnSmiles");
  if (!button_) return;
  button_->onMouseUp = [this](vcl::Ctl* c, int x, int y, vcl::MouseButton b) {
    // Both edges count: on a button 30 wide, x from 0 to 29 is inside. A release elsewhere or with
    // another button is passed on as not valid.
    const bool inside = x >= 0 && y >= 0 && x < c->width() && y < c->height();
    // A short double-click time set in Windows cannot push the window below the minimum.
    const uint64_t window = std::max<uint64_t>(GetDoubleClickTime(), kMinRapidPressWindowMs);
    presses.release(clock(), inside && b == vcl::MouseButton::Left, window);
  };
  button_->onClick = [this](vcl::Ctl*) {
    // The count comes from the mouse-up handler above. It is reset so that the next click starts a
    // new series, and the picker that the earlier presses opened is closed before the dialog.
    if (presses.count >= kMicTonePressCount) {
      presses.reset();
      close();
      room_.features.openMicEntryToneDialog();
      return;
    }
    show();
  };
}

// The handlers capture this object, and the button belongs to the room's form, so they are cut
// first. The form's handlers go before the form, because destroying a window can still send it
// messages.
EmoticonPicker::~EmoticonPicker() {
  if (button_) {
    button_->onMouseUp = nullptr;
    button_->onClick = nullptr;
  }
  if (form_) {
    form_->onDeactivate = nullptr;
    form_->onFormKeyDown = nullptr;
    form_->onFormKeyPress = nullptr;
    form_->onCloseQuery = nullptr;
    form_->onMessage = nullptr;
  }
  form_.reset();
}

bool EmoticonPicker::visible() const { return form_ && form_->hwnd && IsWindowVisible(form_->hwnd); }

vcl::Image* EmoticonPicker::tabImage(int tab) const {
  return form_ ? form_->findImage("IG" + std::to_string(tab)) : nullptr;
}

bool EmoticonPicker::create() {
  if (room_.loop.closing || !room_.form || !room_.form->hwnd) return false;
  auto f = std::make_unique<vcl::Form>();
  // Loaded into a local first: if this fails, form_ stays empty and the next show tries again.
  if (!f->loadFromPack("TFRMEMOTICONS", room_.form->hwnd)) return false;
  form_ = std::move(f);
  vcl::Form& form = *form_;
  form.Tag = -1;
  form.Position = vcl::FormPosition::SystemDefault;  // placed before every show
  form.onDeactivate = [this] {
    if (!form_) return;
    form_->hide();
    releaseButton();
  };
  form.onCloseQuery = [this] {
    close();
    return false;  // the window stays for the life of the room window
  };
  // Shown again with nothing changed, the window is painted from its back buffer: the cells draw
  // their emoji through GDI+, which costs every open tens of milliseconds under Wine.
  form.onMessage = [this](unsigned msg, vcl::WParam, vcl::LParam, vcl::LResult& result) {
    if (msg != WM_PAINT || !reusePaint_) return false;
    // Good for one paint only, and cleared before the size test, so when the buffer does not fit,
    // the normal painting runs.
    reusePaint_ = false;
    vcl::Form& f = *form_;
    RECT client{};
    GetClientRect(f.hwnd, &client);
    if (!f.backDc || f.backWidth != client.right || f.backHeight != client.bottom) return false;
    PAINTSTRUCT ps;
    // BeginPaint marks the area as painted, without which Windows would keep sending WM_PAINT. It
    // must not run before a "return false", or the normal painting would find nothing left to
    // draw.
    HDC dc = BeginPaint(f.hwnd, &ps);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top,
           f.backDc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    EndPaint(f.hwnd, &ps);
    result = 0;
    return true;
  };
  form.onFormKeyDown = [this](int key) {
    if (key != VK_ESCAPE) return false;
    close();
    return true;
  };
  form.onFormKeyPress = [this](wchar_t& ch) {
    keyPress(char16_t(ch));
    return true;
  };

  // Only the clicks are wired here; fillPage sets the pictures when a page is first opened. On
  // these pages the Tag is the emoji's code.
  for (int tab = 1; tab <= 4; ++tab) {
    vcl::Panel* page = form.findPanel("PN" + std::to_string(tab));
    if (!page) continue;
    for (auto& child : page->children) {
      auto* cell = dynamic_cast<vcl::Image*>(child.get());
      if (!cell || cell->Tag < 1 || cell->Tag > kPageCodeLast) continue;
      cell->animated = false;
      wireCell(cell, false);
    }
  }
  // On this page the Tag is a slot number, not a code, hence the true passed to wireCell.
  if (vcl::Panel* top = form.findPanel("PN0"))
    for (auto& child : top->children) {
      auto* cell = dynamic_cast<vcl::Image*>(child.get());
      if (!cell || cell->Tag < kMostUsedCellFirst || cell->Tag > kMostUsedCellLast) continue;
      cell->animated = false;
      wireCell(cell, true);
    }

  // The extra emoji: every code past the four pages, eight 40 x 40 cells a row.
  vcl::Panel* extra = vcl::addControl<vcl::Panel>(&form, 8, 45, 346, 271);
  extra->name = "PN5";
  extra->Color = 0xFCFCFC;
  extra->BevelOuter = vcl::BevelCut::None;
  extra->ShowCaption = false;
  extra->ParentBackground = false;
  extra->Visible = false;
  // Made in code rather than loaded with the form, so its name is entered by hand; selectTab looks
  // the page up as "PN5".
  form.nameMap["PN5"] = extra;
  const std::vector<int>& codes = vcl::emojiCodeTable();
  // pos is a place in the table, not a code: the first extra cell takes codes[192], whatever value
  // stands there.
  for (size_t pos = size_t(kPageCodeLast); pos < codes.size(); ++pos) {
    const int k = int(pos) - kPageCodeLast, code = codes[pos];
    // For k = 9 the column is 1 and the row 1, so the cell lies at left 46, top 50.
    auto* cell = vcl::addControl<vcl::Image>(extra, (k % 8) * 42 + 4, (k / 8) * 43 + 7, 40, 40);
    cell->name = "ExtraEmoji" + std::to_string(code);
    cell->Tag = code;
    cell->Cursor = -21;  // hand
    cell->Center = true;
    cell->Stretch = true;
    cell->Proportional = true;
    cell->animated = false;
    form.nameMap[cell->name] = cell;
    wireCell(cell, false);
  }

  // The new tab and button share the parent of tab 4's icon, so their positions count from the
  // same corner.
  vcl::Ctl* tabsParent = &form;
  if (vcl::Image* ig4 = tabImage(4); ig4 && ig4->parent) tabsParent = ig4->parent;
  wheel_ = vcl::addControl<vcl::GlossyBtn>(tabsParent, 267, 5, 79, 34);
  wheel_->name = "LuckyWheel";
  wheel_->Caption = uiLanguage == 1 ? u"جرب حظك" : u"Try your luck";
  wheel_->Cursor = -21;
  wheel_->TextAlign = vcl::TextAlignment::Center;
  wheel_->SingleBorder = true;
  wheel_->ownFont = true;
  wheel_->Font = form.effectiveFont();
  wheel_->Font.height = -11;  // the caption fits the 79-pixel button in both languages
  wheel_->onClick = [this](vcl::Ctl*) {
    room_.closeEmoticons();
    if (room_.chat) room_.chat->sendLuckyWheel();
  };
  form.nameMap["LuckyWheel"] = wheel_;
  auto* ig5 = vcl::addControl<vcl::Image>(tabsParent, 219, 2, 40, 40);
  ig5->name = "IG5";
  ig5->Cursor = -21;
  ig5->Center = true;
  showStill(ig5, vcl::getPackBitmap("EMO_TAB5"));
  form.nameMap["IG5"] = ig5;

  // Runs after IG5 is added, because tabImage finds the icons by name and would miss it otherwise.
  for (int tab = 0; tab < kTabCount; ++tab) {
    vcl::Image* image = tabImage(tab);
    if (!image) continue;
    image->animated = false;
    image->onClick = [this, tab](vcl::Ctl*) {
      // Picks made while the window is open can change the order, so the cells are filled again
      // before the page appears.
      if (tab == 0) refreshMostUsed();
      selectTab(tab);
    };
    image->onMouseDown = [this](vcl::Ctl*, int, int, vcl::MouseButton b) {
      // A right press on a tab sends the composer's text as it is, without picking anything.
      if (b == vcl::MouseButton::Right) sendComposer();
    };
  }
  form.invalidate();
  return true;
}

void EmoticonPicker::wireCell(vcl::Image* cell, bool fromMostUsed) {
  // The Tag is read at the click, not when the cell is wired.
  cell->onClick = [this, cell, fromMostUsed](vcl::Ctl*) { pick(cell->Tag, fromMostUsed); };
  cell->onMouseDown = [this, cell, fromMostUsed](vcl::Ctl*, int, int, vcl::MouseButton b) {
    if (b != vcl::MouseButton::Right) return;
    pick(cell->Tag, fromMostUsed);
    sendComposer();
  };
}

void EmoticonPicker::show() {
  if (!form_ && !create()) return;
  styleWheelButton();
  refreshMostUsed();
  selectTab(pickerStartTab(form_->Tag, mostUsed(room_.settings).empty()));
  // What the window shows; unchanged since it was last shown, its last paint still holds.
  std::vector<int> look = mostUsed(room_.settings);
  look.push_back(form_->Tag);
  if (wheel_) look.insert(look.end(), {int(wheel_->Color), int(wheel_->Font.color), wheel_->Enabled ? 1 : 0});
  // The old paint may be reused only if the window is hidden now and the codes, tab and wheel
  // button's look equal those of the last show. A new code among the most used, for example,
  // forces a full paint.
  reusePaint_ = shownOnce_ && !visible() && look == shownLook_;
  shownLook_ = std::move(look);
  shownOnce_ = true;
  // Moved while still hidden on a normal open, so it does not first appear at its old place.
  place();
  hookPreviewPage(*form_, false);
  form_->show(SW_SHOW);
  if (button_) {
    button_->Down = true;
    button_->invalidate();
  }
}

// Also works before the window exists. The form is only hidden, so its tab and filled pages are
// kept.
void EmoticonPicker::close() {
  if (form_) form_->hide();
  releaseButton();
}

void EmoticonPicker::releaseButton() {
  // Both close() and the deactivation handler come here, so a second call finds the button up and
  // does nothing.
  if (!button_ || !button_->Down) return;
  button_->Down = false;
  button_->invalidate();
}

void EmoticonPicker::styleWheelButton() {
  if (!wheel_) return;
  const uint32_t fallback = room_.form ? room_.form->Color : 0xFFFFFF;
  const WheelButtonColors c = wheelButtonColors(room_.model.room.color, fallback);
  wheel_->Color = c.face;
  // The disabled colours equal the normal ones, so the button keeps the room's colours when the
  // wheel is not available.
  wheel_->disabledFaceColor = c.face;
  wheel_->ColorFrame = c.frame;
  wheel_->ColorDown = c.down;
  wheel_->Font.color = c.caption;
  wheel_->disabledTextColor = c.caption;
  wheel_->setEnabled(room_.model.room.luckyWheelAvailable);
  wheel_->invalidate();
}

void EmoticonPicker::refreshMostUsed() {
  if (!form_) return;
  const std::vector<int> codes = mostUsed(room_.settings);
  for (int n = 0; n <= kMostUsedCellLast - kMostUsedCellFirst; ++n) {
    vcl::Image* cell = form_->findImage("IR" + std::to_string(n + 1));
    if (!cell) continue;
    // With two codes, IR1 and IR2 show them and the remaining cells are emptied and hidden.
    const bool used = size_t(n) < codes.size();
    showStill(cell, used ? cellPicture(codes[size_t(n)], cell) : nullptr);
    cell->setVisible(used);
  }
}

// The caller does not own the result: scaled copies belong to cellPictures_, which must keep them
// as long as a cell shows them.
vcl::Bitmap* EmoticonPicker::cellPicture(int code, const vcl::Image* cell) {
  vcl::Bitmap* picture = vcl::getPackBitmap("E" + std::to_string(code));
  const int w = cell->width(), h = cell->height();
  if (!picture || w < 1 || h < 1 || (picture->width == w && picture->height == h)) return picture;
  // The cell's own size, drawn as a plain picture: the emoji drawing path scales through GDI+ on
  // every paint, which makes a page of 48 cost about 100 ms under Wine.
  std::shared_ptr<vcl::Bitmap>& kept = cellPictures_[{code, w, h}];
  // kept refers to the map's own entry, so the copy is stored and each code is scaled once per
  // size. If scaling fails, the unscaled picture is used.
  if (!kept) kept = picture->scaled(w, h);
  return kept && kept->handle ? kept.get() : picture;
}

void EmoticonPicker::fillPage(int tab) {
  // Tab 0 is left out because refreshMostUsed fills it. The flag is set before the panel is looked
  // up, so a page is tried only once.
  if (tab < 1 || tab >= kTabCount || filled_[size_t(tab)]) return;
  filled_[size_t(tab)] = true;
  vcl::Panel* page = form_->findPanel("PN" + std::to_string(tab));
  if (!page) return;
  for (auto& child : page->children)
    if (auto* cell = dynamic_cast<vcl::Image*>(child.get()); cell && cell->Tag >= 1)
      showStill(cell, cellPicture(cell->Tag, cell));
}

void EmoticonPicker::selectTab(int tab) {
  if (!form_ || tab < 0 || tab >= kTabCount) return;
  // Filled before the page is made visible, so its first paint already has the pictures.
  fillPage(tab);
  form_->Tag = tab;
  for (int i = 0; i < kTabCount; ++i)
    if (vcl::Panel* page = form_->findPanel("PN" + std::to_string(i))) page->setVisible(i == tab);
  vcl::ImageList* looks = form_->findImageList("IL1");
  for (int i = 0; i < kTabCount; ++i) {
    vcl::Image* image = tabImage(i);
    if (!image) continue;
    if (i < 5) {
      // The list holds two pictures per tab, open then closed. With tab 3 open, that tab takes
      // picture 6 and tab 0 takes picture 1.
      const size_t index = size_t(2 * i + (i == tab ? 0 : 1));
      if (looks && index < looks->pictures.size()) image->picture = looks->pictures[index];
    } else {
      image->picture = vcl::getPackBitmap("EMO_TAB5");
      // This tab has a single picture, so the closed state is shown by fading it to about 30%.
      image->opacity = i == tab ? 255 : 77;
    }
    image->invalidate();
  }
}

void EmoticonPicker::place() {
  if (!form_ || !form_->hwnd || !room_.form || !room_.form->hwnd) return;
  RECT roomRect{}, own{};
  GetWindowRect(room_.form->hwnd, &roomRect);
  GetWindowRect(form_->hwnd, &own);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  // Uses the monitor the room is on, not the picker's. If it cannot be read, the picker stays
  // where it was.
  if (!GetMonitorInfoW(MonitorFromWindow(room_.form->hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return;
  const PickerRect room{roomRect.left, roomRect.top, roomRect.right, roomRect.bottom};
  const PickerRect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  int x = 0, y = 0;
  placePicker(room, room_.pnlUsers ? room_.pnlUsers->width() : 0, own.right - own.left, own.bottom - own.top, work, x,
              y);
  SetWindowPos(form_->hwnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void EmoticonPicker::pick(int cellValue, bool fromMostUsed) {
  // cellValue is a code on the ordinary pages and a slot on the most-used page, where the current
  // list is needed to find the code.
  const int code = pickedCode(cellValue, fromMostUsed, fromMostUsed ? mostUsed(room_.settings) : std::vector<int>{});
  if (code <= 0) return;
  std::u16string text = room_.composer ? room_.composer->text() : std::u16string();
  // Works on a copy of the text. When the pick is refused, as for a fifth emoji, the composer is
  // left alone and nothing is saved.
  if (!applyPick(room_.settings, text, code, fromMostUsed)) return;
  room_.saveSettings();
  if (!room_.composer) return;
  room_.composer->setText(text);
  // Equal start and end put the caret after the last character, so typing goes on behind the new
  // emoji.
  if (room_.composer->hwnd) SendMessageW(room_.composer->hwnd, EM_SETSEL, text.size(), text.size());
}

void EmoticonPicker::keyPress(char16_t c) {
  if (!room_.composer) return;
  std::u16string text = room_.composer->text();
  const std::u16string before = text;
  if (pickerKeyPress(text, c) == PickerKey::Send) {
    sendComposer();
    return;
  }
  // A key that changes nothing leaves the composer's text and caret untouched.
  if (text != before) {
    room_.composer->setText(text);
    if (room_.composer->hwnd) SendMessageW(room_.composer->hwnd, EM_SETSEL, text.size(), text.size());
  }
  // Backspace (8) hands the focus to the composer after the text is updated, which also hides the
  // picker; ordinary characters leave the picker in front.
  if (c == 8) focusComposer();
}

void EmoticonPicker::focusComposer() {
  if (room_.composer && room_.composer->hwnd) SetFocus(room_.composer->hwnd);
}

void EmoticonPicker::sendComposer() {
  focusComposer();
  if (room_.chat) room_.chat->sendComposerText();
}

// The room window's entry points.
void RoomWin::showEmoticons() {
  // Once the room is closing, the window is not opened or created any more.
  if (picker && !loop.closing) picker->show();
}

void RoomWin::closeEmoticons() {
  if (picker) picker->close();
}

}  // namespace app
