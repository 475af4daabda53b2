// The room window's part of room administration: its management button opens the management
// window (one per room, released with the room), and the own send restrictions after a mute are
// kept from the snapshots' "muteUntil" and the mute events, with the countdown beside the
// blocked-permission glyphs refreshed by the room's housekeeping timer.
#pragma once

#include <memory>

#include "room_admin/admin_test_script_win32.h"
#include "room_admin/send_restrictions.h"
#include "room_state/room_features.h"

namespace app {

class RoomWin;

class ManageRoomPart final : public RoomFeatures {
 public:
  explicit ManageRoomPart(RoomWin& room);
  ~ManageRoomPart() override;
  ManageRoomPart(const ManageRoomPart&) = delete;
  ManageRoomPart& operator=(const ManageRoomPart&) = delete;

  bool openManagement() override;
  bool openAccountEditor(int mode) override;
  bool previewDialogPage(const std::string& page) override;
  void applySendRestrictions(const JsonValue& muteUntil, const JsonValue* serverTime) override;
  void onOwnMuteEvent(const JsonValue& event, bool muted) override;
  void onHousekeepingTick() override;

  const SendRestrictions& restrictions() const { return state_; }
  // Writes the time left into the room's remaining-time label (while the mute panel shows it).
  void muteRemainingText();

 private:
  void pushToRoom();
  RoomWin& room_;
  SendRestrictions state_;
  AdminTestScript script_;
  std::u16string loggedCountdown_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
