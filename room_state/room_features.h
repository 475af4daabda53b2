// The subsystems the room hands events and state to that are built apart from it: the talk floor,
// private media, cameras, social and games, administration and the desktop theme. The window gives
// the model one object; every method does nothing by default and none reports success, so a room
// without the subsystem simply leaves the feature out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class JsonValue;

namespace vcl {
struct Bitmap;
}

namespace app {

struct RoomUser;

class RoomFeatures {
 public:
  virtual ~RoomFeatures() = default;

  // Talk floor: the voice state changed; the floor must be closed (session expired or ended).
  virtual void onFloorState() {}
  virtual void closeTalkFloor() {}
  virtual void playEntryTone(const JsonValue& /*event*/) {}

  // Private media: while it runs it delivers private texts and pictures itself.
  virtual bool hasPrivateMedia() const { return false; }
  virtual void dropPrivateMedia() {}
  // The open private conversations must be reported to the server again.
  virtual void postPrivateState() {}
  // Queued encrypted messages to a key are void (the peer left or the tab was re-bound).
  virtual void dropQueuedMessages(const std::string& /*key*/) {}
  // A good room state reply was applied; the 300 ms housekeeping tick; a private conversation's
  // tab closes (notify: the user closed it, so the server is told).
  virtual void onStateReply() {}
  virtual void onHousekeepingTick() {}
  virtual void onConversationClosed(const std::string& /*key*/, bool /*notify*/) {}

  // Cameras.
  virtual void onCameraEvent(const JsonValue& /*event*/) {}
  virtual void closeCameraWindows() {}
  virtual void cameraNoLongerAllowed() {}

  // Social, votes and profiles.
  virtual void dispatchSocialEvent(const JsonValue& /*event*/) {}
  virtual void onVoteMessage(const JsonValue& /*event*/) {}
  virtual void onProfilePhotoComment(const JsonValue& /*event*/) {}

  // Games: invitations, answers, official matches and the games window's refresh.
  virtual void onGamesEvent(const JsonValue& /*event*/) {}

  // Administration: the own mute from an event (true) or its lifting (false), and the send
  // restrictions of a snapshot's muteUntil object against its server time.
  virtual void applyMuteEvent(bool /*muted*/) {}
  virtual void applySendRestrictions(const JsonValue& /*muteUntil*/, const JsonValue* /*serverTime*/) {}
  // The same mute or unmute event aimed at the own user, with its members (kinds, until, at, auto).
  virtual void onOwnMuteEvent(const JsonValue& /*event*/, bool /*muted*/) {}
  // Join requests waiting for the own user (masters and root only).
  virtual void onGateRequests(const std::vector<std::string>& /*ids*/, bool /*newOnes*/) {}

  // Prefetching the own profile for the own-profile dialog (a GET of path with the private
  // headers); false when no part keeps it. The part reports the outcome to ownProfileDone.
  virtual bool prefetchOwnProfile(const std::string& /*path*/) { return false; }

  // The room's desktop theme from the room object of a snapshot.
  virtual void applyDesktopTheme(const JsonValue& /*room*/) {}

  // Talk floor: the window's audio levels changed (take them now); its chosen devices changed
  // (open them again).
  virtual void applyAudioSettings() {}
  virtual void switchAudioDevices() {}

  // Commands of the room's menus and buttons that other subsystems carry out. Each returns true
  // when this part took it; the user is a copy the part may keep.
  // Profiles and the social view: mode 0 opens the own profile, 1 its editor; social modes are
  // "friends" and "gifts".
  virtual bool openProfileViewer(const RoomUser& /*user*/) { return false; }
  virtual bool openOwnProfile(int /*mode*/) { return false; }
  virtual bool openSocial(const std::string& /*mode*/, const std::string& /*peerId*/, const std::string& /*name*/) {
    return false;
  }
  virtual bool openVoteComposer() { return false; }
  // A test run's dialog preview of another subsystem's dialog (local test servers only):
  // "account" and "accedit" (the account editor adding, editing), "upload" (the album upload with
  // no file chosen), "photos", "userprofile" and "photo" (the profile viewer of the user at page
  // value), "gotvote" and "voteresult" (a received vote, its result) and "namebg" (the
  // name-background picker at style value).
  virtual bool openPreviewDialog(const std::string& /*page*/, const RoomUser* /*user*/, int /*value*/) {
    return false;
  }
  // Gifts: plays a catalogue gift once over the chat as a preview; whenDone runs when it ended or
  // could not be played. False when a gift is busy or unknown.
  virtual bool previewGift(const std::string& /*giftId*/, std::function<void()> /*whenDone*/) { return false; }
  // Talk floor: the microphone entry-sound dialog (the hidden third press of the emoticons button).
  virtual bool openMicEntryToneDialog() { return false; }
  // Cameras: a viewer of the user's camera, the own camera window, and pictures of the own camera
  // window and of the first viewer (to base + ".my.png" and base + ".view.png", each when open).
  virtual bool openCameraViewer(const RoomUser& /*user*/) { return false; }
  virtual bool openMyCamera() { return false; }
  virtual bool snapshotCameraWindows(const std::u16string& /*base*/) { return false; }
  // Administration: the moderation dialogs, the user commands ("KICK", "UNST", ...), the user
  // information and the management window.
  virtual bool openBanDialog(const RoomUser& /*user*/) { return false; }
  virtual bool openMuteDialog(const RoomUser& /*user*/) { return false; }
  virtual bool openWarningDialog(const RoomUser& /*user*/) { return false; }
  virtual bool openBroadcastDialog() { return false; }
  virtual bool sendUserCommand(const std::string& /*code*/, const RoomUser& /*user*/) { return false; }
  virtual bool requestUserInfo(const RoomUser& /*user*/) { return false; }
  virtual bool openManagement() { return false; }
  // The account editor over the room: mode 0 for the user selected in the user list, 1 for the
  // first editable account.
  virtual bool openAccountEditor(int /*mode*/) { return false; }
  // A dialog preview page of a test run that the room itself does not know ("account", ...).
  virtual bool previewDialogPage(const std::string& /*page*/) { return false; }
  // Private messaging: the security code of the current private conversation.
  virtual bool showSecurityCode(const std::string& /*conversationKey*/) { return false; }
  // An encrypted private picture a part keeps under the key: its decoded picture and its data URL
  // (both owned by the part); false when no part keeps it (any more).
  virtual bool findPrivatePicture(const std::string& /*key*/, vcl::Bitmap*& /*picture*/, std::string& /*dataUrl*/) {
    return false;
  }
};

// The object used while the window gives none.
RoomFeatures& noRoomFeatures();

}  // namespace app
