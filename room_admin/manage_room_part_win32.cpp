#include "room_admin/manage_room_part_win32.h"

#include <windows.h>

#include "room_admin/account_editor_win32.h"
#include "room_admin/manage_times.h"
#include "room_admin/manage_window_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace app {

ManageRoomPart::ManageRoomPart(RoomWin& room) : room_(room) {
  // The room's management button; the window opens after the click has returned.
  if (room_.form)
    if (vcl::Ctl* button = room_.form->findByName("btnSettings")) {
      std::weak_ptr<bool> alive = alive_;
      button->onClick = [this, alive](vcl::Ctl*) {
        room_.deferCall([this, alive] {
          if (!alive.expired()) openManagement();
        });
      };
    }
}

ManageRoomPart::~ManageRoomPart() {
  *alive_ = false;
  closeManageWindow(room_.port());
}

bool ManageRoomPart::openManagement() {
  RoomWin* room = &room_;
  openManageWindow(
      room_.port(), room_.form ? room_.form->hwnd : nullptr, [room] { room->reconnectNow(); },
      [room](vcl::Form& form) { room->applyThemeColours(form); });
  return true;
}

bool ManageRoomPart::openPreviewDialog(const std::string& page, const RoomUser*, int) {
  if (page != "account" && page != "accedit") return false;
  if (room_.loop.closing || !room_.form) return true;
  ManageCaps caps;
  caps.canAccounts = caps.manageMember = caps.manageAdmin = true;
  std::optional<ManageAccount> account;
  if (page == "accedit") {
    ManageAccount edited;
    edited.username = "TestUser";
    edited.roleCode = 1;
    account = edited;
  }
  bool expired = false;
  runAccountEditor(room_.form->hwnd, room_.port(), caps, account, u"", expired, "");
  if (expired && !room_.loop.closing) room_.reconnectNow();
  return true;
}

void ManageRoomPart::pushToRoom() {
  room_.muteKinds = int(state_.kinds);
  room_.muteTimed = state_.active;
}

void ManageRoomPart::applySendRestrictions(const JsonValue& muteUntil, const JsonValue* serverTime) {
  if (!muteUntil.isObject()) return;  // only an object restates the restrictions
  const std::string server = serverTime && serverTime->isString() ? serverTime->text() : std::string();
  app::applySendRestrictions(state_, muteUntil, server, ManageClock::system().nowUtcMs(), GetTickCount64());
  pushToRoom();
}

void ManageRoomPart::onOwnMuteEvent(const JsonValue& event, bool muted) {
  app::applyMuteEvent(state_, event, muted, ManageClock::system().nowUtcMs(), GetTickCount64());
  pushToRoom();
  room_.updatePermissionGlyphs();
  muteRemainingText();
}

void ManageRoomPart::onHousekeepingTick() {
  // The room clears its copy when no glyph shows a restriction any more; so does the state.
  if (state_.active && !room_.muteTimed) state_ = SendRestrictions{};
  muteRemainingText();
}

void ManageRoomPart::muteRemainingText() {
  if (!room_.lblMuteTime || !room_.mutePanelShown || !state_.active) return;
  const std::u16string text = app::muteRemainingText(state_, GetTickCount64());
  if (text != room_.lblMuteTime->Caption) room_.lblMuteTime->setText(text);
}

}  // namespace app
