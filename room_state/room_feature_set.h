// Several subsystems built above the room each give a room window their part of its features; the
// set hands every hook to each part in the order they were added.
#pragma once

#include <memory>
#include <vector>

#include "room_state/room_features.h"

namespace app {

// Being a RoomFeatures itself, the set can stand wherever a single part is expected. A hook added
// to the base class needs an override here as well: without one the empty default runs, no part
// hears of it and the compiler says nothing.
class RoomFeatureSet final : public RoomFeatures {
 public:
  // A null part is ignored.
  void add(std::unique_ptr<RoomFeatures> part);
  // Counts the parts really held; a null given to add does not raise it.
  size_t size() const { return parts_.size(); }
  // An index past the end gives null. The pointer is only borrowed: the set keeps ownership and
  // clear ends its life.
  RoomFeatures* part(size_t i) const { return i < parts_.size() ? parts_[i].get() : nullptr; }
  // Destroys the parts, last added first (they may use what earlier ones set up).
  void clear();
  // Goes through clear because the vector's own destructor would not promise last-to-first
  // destruction.
  ~RoomFeatureSet() override { clear(); }

  // The void hooks from here on reach each part, whatever the others did with them.
  void onFloorState() override;
  void closeTalkFloor() override;
  void playEntryTone(const JsonValue& event) override;
  // True as soon as one part reports private media.
  bool hasPrivateMedia() const override;
  void dropPrivateMedia() override;
  void postPrivateState() override;
  void dropQueuedMessages(const std::string& key) override;
  void onStateReply() override;
  void onHousekeepingTick() override;
  void onConversationClosed(const std::string& key, bool notify) override;
  void onCameraEvent(const JsonValue& event) override;
  void closeCameraWindows() override;
  void cameraNoLongerAllowed() override;
  void dispatchSocialEvent(const JsonValue& event) override;
  void onVoteMessage(const JsonValue& event) override;
  void onProfilePhotoComment(const JsonValue& event) override;
  void onGamesEvent(const JsonValue& event) override;
  void applyMuteEvent(bool muted) override;
  void applySendRestrictions(const JsonValue& muteUntil, const JsonValue* serverTime) override;
  void onOwnMuteEvent(const JsonValue& event, bool muted) override;
  void onGateRequests(const std::vector<std::string>& ids, bool newOnes) override;
  void applyDesktopTheme(const JsonValue& room) override;
  void applyAudioSettings() override;
  void switchAudioDevices() override;
  // The commands go to the first part that takes them.
  bool openProfileViewer(const RoomUser& user) override;
  bool openOwnProfile(int mode) override;
  // Also answered by the first part that returns true, so at most one part accepts the prefetch.
  bool prefetchOwnProfile(const std::string& path) override;
  bool openSocial(const std::string& mode, const std::string& peerId, const std::string& name) override;
  bool openVoteComposer() override;
  bool openPreviewDialog(const std::string& page, const RoomUser* user, int value) override;
  bool previewGift(const std::string& giftId, std::function<void()> whenDone) override;
  bool openMicEntryToneDialog() override;
  bool openCameraViewer(const RoomUser& user) override;
  bool openMyCamera() override;
  bool snapshotCameraWindows(const std::u16string& base) override;
  bool openBanDialog(const RoomUser& user) override;
  bool openMuteDialog(const RoomUser& user) override;
  bool openWarningDialog(const RoomUser& user) override;
  bool openBroadcastDialog() override;
  bool sendUserCommand(const std::string& code, const RoomUser& user) override;
  bool requestUserInfo(const RoomUser& user) override;
  bool openManagement() override;
  bool openAccountEditor(int mode) override;
  bool previewDialogPage(const std::string& page) override;
  bool showSecurityCode(const std::string& conversationKey) override;
  bool findPrivatePicture(const std::string& key, vcl::Bitmap*& picture, std::string& dataUrl) override;

 private:
  // Calls every part in order; for hooks without a result.
  template <typename Call>
  void each(Call&& call);
  // Calls parts until one returns true; for commands, which should be carried out once.
  template <typename Call>
  bool first(Call&& call);
  // Owned parts in the order added, never null.
  std::vector<std::unique_ptr<RoomFeatures>> parts_;
};

}  // namespace app
