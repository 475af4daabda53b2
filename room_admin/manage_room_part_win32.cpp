/*
 * Ties one room window to its management window and keeps the own user's send restrictions.
 * Snapshots and mute events update one shared state, which is then copied into the room's fields.
 * The housekeeping tick drops that state once the room has dropped its copy, refreshes the
 * countdown and advances the test script. The wall clock is read only when restrictions arrive;
 * the countdown is worked out from the state and GetTickCount64.
 */
#include "room_admin/manage_room_part_win32.h"

#include <windows.h>

#include "base/text.h"
#include "room_admin/manage_times.h"
#include "room_admin/manage_window_win32.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace app {

ManageRoomPart::ManageRoomPart(RoomWin& room) : room_(room) {
  script_.load();
  // The room's management button; the window opens after the click has returned.
  if (room_.form)
    if (vcl::Ctl* button = room_.form->findByName("btnSettings")) {
      // The deferred call may run after this part is destroyed, so it holds a weak reference and
      // tests it before using the object.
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
  // The window's callbacks hold a plain pointer to the room, so the window must not outlive it.
  closeManageWindow(room_.port());
}

bool ManageRoomPart::openManagement() {
  RoomWin* room = &room_;
  openManageWindow(
      room_.port(), room_.form ? room_.form->hwnd : nullptr, [room] { room->reconnectNow(); },
      [room](vcl::Form& form) { room->applyThemeColours(form); },
      [room](vcl::Form& form, HWND owner) { return room->runDialogModal(form, owner); });
  return true;
}

bool ManageRoomPart::openAccountEditor(int mode) {
  RoomWin* room = &room_;
  // With nobody selected the editor gets an empty name and id.
  const RoomUser* selected = room_.model.selectedUser();
  app::openAccountEditor(
      room_.port(), room_.form ? room_.form->hwnd : nullptr, mode, selected ? selected->displayName : std::u16string(),
      selected ? selected->id : std::string(), [room] { room->reconnectNow(); },
      [room](vcl::Form& form, HWND owner) { return room->runDialogModal(form, owner); });
  return true;
}

bool ManageRoomPart::previewDialogPage(const std::string& page) {
  if (page == "account") return openAccountEditor(0);
  if (page == "accedit") return openAccountEditor(1);
  return false;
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
  // The state is copied to the room before the glyph refresh, so the room's fields already hold
  // the new restrictions when it runs.
  app::applyMuteEvent(state_, event, muted, ManageClock::system().nowUtcMs(), GetTickCount64());
  pushToRoom();
  room_.updatePermissionGlyphs();
  muteRemainingText();
}

void ManageRoomPart::onHousekeepingTick() {
  // The room clears its copy when no glyph shows a restriction any more; so does the state.
  if (state_.active && !room_.muteTimed) state_ = SendRestrictions{};
  muteRemainingText();
  if (!script_.empty()) script_.tick(room_, GetTickCount64());
}

void ManageRoomPart::muteRemainingText() {
  const bool shown = room_.lblMuteTime && room_.mutePanelShown && state_.active;
  if (shown) {
    const std::u16string text = app::muteRemainingText(state_, GetTickCount64());
    // The label is written only when the text differs, so ticks within the same second leave it
    // alone.
    if (text != room_.lblMuteTime->Caption) room_.lblMuteTime->setText(text);
  }
  // A test run's room log follows the countdown the own user sees (once a minute, and its end).
  if (!roomTestLogActive()) return;
  std::u16string now = shown ? room_.lblMuteTime->Caption : std::u16string();
  // After a first logged value, "04:37" is skipped and "04:00" is logged. The empty text at the
  // end has another length, so it passes too.
  if (now.size() == 5 && now[2] == u':' && now.substr(3) != u"00" && !loggedCountdown_.empty()) return;
  if (now == loggedCountdown_) return;
  loggedCountdown_ = now;
  roomTestLog(now.empty() ? "mute-countdown off" : "mute-countdown " + utf16ToUtf8(now));
}

}  // namespace app
