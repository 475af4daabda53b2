// The room window's private-media part: it keeps the private groups for the window's life and
// makes the facade (with its private-media session) on the first good room state reply, polls it
// on every state reply and housekeeping tick, drops it on a re-login, and tells both when a private
// tab closes. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "private_messaging/private_bar_win32.h"
#include "private_messaging/private_groups.h"
#include "private_messaging/private_media_facade.h"
#include "room_state/room_features.h"

namespace app {

class RoomWin;

class PrivateMediaRoomPart final : public RoomFeatures {
 public:
  // normalize: the search text normalisation of the add-person choice.
  PrivateMediaRoomPart(RoomWin& room, std::function<std::u16string(std::u16string_view)> normalize);
  ~PrivateMediaRoomPart() override;

  bool hasPrivateMedia() const override;
  void dropPrivateMedia() override;
  void onStateReply() override;
  void onHousekeepingTick() override;
  void onConversationClosed(const std::string& key, bool notify) override;

  PrivateMedia* media() const { return mMedia.get(); }
  PrivateGroups& groups() { return mGroups; }
  PrivateBar& bar() { return *mBar; }

  // The private chat's part completes the host of every facade this part makes (the encrypted
  // chat, the tab strip, pictures) and learns of each facade made; one facade serves both.
  std::function<void(PrivateMediaHost&)> completeHost;
  std::function<void(PrivateMedia&)> mediaMade;

 private:
  PrivateMediaHost host();
  void armPrivateStep();

  RoomWin& mRoom;
  PrivateGroups mGroups;
  std::unique_ptr<PrivateMedia> mMedia;
  std::unique_ptr<PrivateBar> mBar;
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  bool mStepHooked = false;  // the room window's messages reach the step timer's handler
};

}  // namespace app
