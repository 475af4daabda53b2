// The moderation a ranked user does from the room's user menu: the ban, mute, warning and
// broadcast dialogs, the user commands and the user information windows. One part of each room
// window's features; the requests are built by moderation_commands.h and user_info.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "room_state/room_features.h"
#include "room_state/room_user.h"

namespace vcl {
class Form;
}

namespace app {

class RoomWin;

class RoomModeration final : public RoomFeatures {
 public:
  explicit RoomModeration(RoomWin& room);
  ~RoomModeration() override;

  bool openBanDialog(const RoomUser& user) override;
  bool openMuteDialog(const RoomUser& user) override;
  bool openWarningDialog(const RoomUser& user) override;
  bool openBroadcastDialog() override;
  bool sendUserCommand(const std::string& code, const RoomUser& user) override;
  bool requestUserInfo(const RoomUser& user) override;

  // Posts a user command (code and option) for the user id; the next room state shows its result.
  void sendCommand(const std::string& code, const std::string& userId, int option);
  // Opens a user information window for the lines (at most 20 per room window).
  void showUserInfoWindow(const std::vector<std::pair<std::u16string, std::u16string>>& lines);
  size_t openInfoWindows() const { return infoWindows_.size(); }
  const std::vector<std::unique_ptr<vcl::Form>>& infoWindows() const { return infoWindows_; }
  // Closes and forgets every information window of this room window.
  void closeInfoWindows();

 private:
  RoomWin& room_;
  std::vector<std::unique_ptr<vcl::Form>> infoWindows_;
};

}  // namespace app
