// The room's notice window: one queued notice at a time in a small topmost tool window near the
// corner of the work area, shown without taking the focus, with an Open and a Close button.
#include <windows.h>

#include "room_dialogs/notice_queue.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// The colours used while themePalette.taken is false; otherwise showNotices takes both from the
// palette.
constexpr uint32_t kNoticeFace = 0xF1F5E8, kNoticeButtonBase = 0x696F20;

// The panel takes over the button, so the returned pointer is only borrowed and lasts as long as
// the panel keeps its child. Caption, bounds and colours are left to showNotices, which sets them
// again for each notice.
vcl::GlossyBtn* addButton(vcl::Panel* panel, std::function<void()> press) {
  auto button = std::make_unique<vcl::GlossyBtn>();
  vcl::GlossyBtn* b = button.get();
  b->name = "btnNotice";
  b->Flat = false;
  b->Glossy = false;
  b->solidFace = true;
  b->Color = 0xFFFFFF;
  b->ShadowStyle = vcl::ShadowStyle::None;
  b->TextAlign = vcl::TextAlignment::Center;
  b->ownFont = true;
  b->Font.name = u"Tahoma";
  b->Font.height = -12;
  b->Font.bold = true;
  b->onClick = [press = std::move(press)](vcl::Ctl*) { press(); };
  panel->addChild(std::move(button));
  return b;
}

}  // namespace

// False means the notice was not queued, because the room is closing or the queue refused it. True
// does not promise that it is on screen: showNotices returns early without a chat panel or a room
// window, and the notice then waits for a later call.
bool RoomWin::pushNotice(std::u16string text, std::u16string openCaption, std::u16string closeCaption,
                         std::function<void()> onOpen, std::function<void()> onClose) {
  if (loop.closing) return false;
  if (!notices.push({std::move(text),
                     std::move(openCaption),
                     std::move(closeCaption),
                     std::move(onOpen),
                     std::move(onClose),
                     {}}))
    return false;
  showNotices();
  return true;
}

// Brings the window into line with the queue: built on the first call, reused after that, hidden
// when nothing waits. It has to run after each push or pop.
void RoomWin::showNotices() {
  if (!pnlTextChat || loop.closing || !form || !form->hwnd) return;
  if (!noticeForm) {
    auto f = std::make_unique<vcl::Form>();
    f->initBlank(u"Ivra", kNoticeWindowWidth, kNoticeWindowHeight, vcl::FormBorderStyle::None, vcl::BorderIconSet());
    // noticeForm is set only once everything is built, so a failure here leaves it null and the
    // next call tries again.
    if (!f->createWindow(form->hwnd)) return;
    // WS_EX_NOACTIVATE keeps a click on the buttons from activating the window; WS_EX_TOOLWINDOW
    // keeps it off the taskbar.
    SetWindowLongPtrW(f->hwnd, GWL_EXSTYLE,
                      GetWindowLongPtrW(f->hwnd, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
    auto panel = std::make_unique<vcl::Panel>();
    noticePanel_ = panel.get();
    noticePanel_->name = "pnlNotice";
    noticePanel_->setBounds(0, 0, kNoticeWindowWidth, kNoticeWindowHeight);
    f->addChild(std::move(panel));
    auto label = std::make_unique<vcl::Label>();
    noticeLabel_ = label.get();
    noticeLabel_->name = "lblNotice";
    noticeLabel_->AutoSize = false;
    noticeLabel_->WordWrap = true;
    noticeLabel_->Transparent = true;
    noticeLabel_->ownFont = true;
    noticeLabel_->Font.name = u"Tahoma";
    noticeLabel_->Font.height = -15;
    noticePanel_->addChild(std::move(label));
    noticeOpen_ = addButton(noticePanel_, [this] { closeNotice(true); });
    noticeClose_ = addButton(noticePanel_, [this] { closeNotice(false); });
    noticeForm = std::move(f);
  }
  noticePanel_->Visible = !notices.empty();
  if (notices.empty()) {
    // Hidden, not destroyed: closeNotice comes here from a click on one of this window's own
    // buttons, which must outlive its handler.
    ShowWindow(noticeForm->hwnd, SW_HIDE);
    return;
  }
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(form->hwnd, MONITOR_DEFAULTTONEAREST), &mi);
  const NoticeLayout l = noticeLayout(mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom);
  noticePanel_->setBounds(0, 0, l.window.width, l.window.height);
  noticeForm->setClientSize(l.window.width, l.window.height);

  const uint32_t face = themePalette.taken ? themePalette.colours[kThemeBackground] : kNoticeFace;
  const uint32_t base = themePalette.taken ? themePalette.colours[kThemeTitleBar] : kNoticeButtonBase;
  noticePanel_->Color = face;
  for (vcl::GlossyBtn* b : {noticeOpen_, noticeClose_}) {
    b->Color = 0xFFFFFF;
    b->ColorFrame = base;
    b->ColorDown = blendTowardWhite(base, 45);
    b->disabledFaceColor = blendTowardWhite(base, 75);
    b->Font.color = 0;
    b->disabledTextColor = 0;
  }
  const Notice& n = notices.front();
  noticeLabel_->setBounds(l.label.x, l.label.y, l.label.width, l.label.height);
  noticeLabel_->setCaption(n.text);
  noticeOpen_->setBounds(l.openButton.x, l.openButton.y, l.openButton.width, l.openButton.height);
  noticeOpen_->setCaption(n.openCaption);
  noticeClose_->setBounds(l.closeButton.x, l.closeButton.y, l.closeButton.width, l.closeButton.height);
  noticeClose_->setCaption(n.closeCaption);
  noticePanel_->bringToFront();
  // Position, size, topmost order and showing go in one call, and SWP_NOACTIVATE leaves the user's
  // typing where it was.
  SetWindowPos(noticeForm->hwnd, HWND_TOPMOST, l.window.x, l.window.y, l.window.width, l.window.height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // The test is by process, so a dialog of this program in front also stops the flashing. With no
  // foreground window the id stays 0, which differs from our own, and the room's taskbar button
  // flashes three times.
  DWORD foregroundProcess = 0;
  if (HWND fg = GetForegroundWindow()) GetWindowThreadProcessId(fg, &foregroundProcess);
  if (foregroundProcess != GetCurrentProcessId()) {
    FLASHWINFO flash{sizeof flash, form->hwnd, FLASHW_TRAY, 3, 0};
    FlashWindowEx(&flash);
  }
  noticeForm->invalidate();
  vcl::syncFormNatives(noticeForm.get());
}

// With two notices queued, Open on the first takes it out, draws the second and only then runs the
// first one's callback. The callback comes last because it may itself push a notice or start
// closing the room.
void RoomWin::closeNotice(bool open) {
  std::function<void()> run = notices.pop(open);
  if (!run && notices.empty() && !noticeForm) return;
  showNotices();
  if (run) run();
}

}  // namespace app
