/*
 * Forwards each room hook to a list of parts that the set owns, so the window can hold one
 * RoomFeatures object however many subsystems stand behind it. Events and state changes run
 * through each, which calls the parts one after another. Commands run through first, which stops
 * at the part that returns true. The order of add therefore decides who hears an event first, who
 * gets the first chance at a command and, reversed, who is destroyed first. With parts A, B and C
 * where B takes a command, A and B are asked and C is not; clear then destroys C, B, A.
 */
#include "room_state/room_feature_set.h"

namespace app {

// Takes ownership. The null test here is what lets the loops below dereference every entry without
// checking it.
void RoomFeatureSet::add(std::unique_ptr<RoomFeatures> part) {
  if (part) parts_.push_back(std::move(part));
}

// Pops from the back one by one because std::vector::clear does not promise an order of
// destruction. An empty set passes straight through, so a second call does nothing.
void RoomFeatureSet::clear() {
  while (!parts_.empty()) parts_.pop_back();
}

// Both templates are defined in this source file, which works because only members defined here
// call them; a call from an inline method in the header would find no definition elsewhere.
template <typename Call>
void RoomFeatureSet::each(Call&& call) {
  // The loop holds iterators into parts_, so a hook must not add parts to this set or clear it
  // while it runs.
  for (auto& part : parts_) call(*part);
}

void RoomFeatureSet::onFloorState() {
  each([&](RoomFeatures& p) { p.onFloorState(); });
}
void RoomFeatureSet::closeTalkFloor() {
  each([&](RoomFeatures& p) { p.closeTalkFloor(); });
}
void RoomFeatureSet::playEntryTone(const JsonValue& event) {
  each([&](RoomFeatures& p) { p.playEntryTone(event); });
}

// Asks the parts in turn and returns at the first true, so a later part never learns of a command
// that was taken. With no parts the answer is false, the same as the base class default.
template <typename Call>
bool RoomFeatureSet::first(Call&& call) {
  for (auto& part : parts_)
    if (call(*part)) return true;
  return false;
}

// Written as its own loop because first is not const and cannot be called from here. One part with
// private media is enough for true.
bool RoomFeatureSet::hasPrivateMedia() const {
  for (const auto& part : parts_)
    if (part->hasPrivateMedia()) return true;
  return false;
}

// Reaches each part, including those that report no private media; a part with nothing to drop
// inherits the empty default.
void RoomFeatureSet::dropPrivateMedia() {
  each([&](RoomFeatures& p) { p.dropPrivateMedia(); });
}
void RoomFeatureSet::postPrivateState() {
  each([&](RoomFeatures& p) { p.postPrivateState(); });
}
void RoomFeatureSet::dropQueuedMessages(const std::string& key) {
  each([&](RoomFeatures& p) { p.dropQueuedMessages(key); });
}
void RoomFeatureSet::onStateReply() {
  each([&](RoomFeatures& p) { p.onStateReply(); });
}
void RoomFeatureSet::onHousekeepingTick() {
  each([&](RoomFeatures& p) { p.onHousekeepingTick(); });
}
// The notify flag goes unchanged to each part, so a part has to decide for itself whether the
// closing concerns it.
void RoomFeatureSet::onConversationClosed(const std::string& key, bool notify) {
  each([&](RoomFeatures& p) { p.onConversationClosed(key, notify); });
}
void RoomFeatureSet::onCameraEvent(const JsonValue& event) {
  each([&](RoomFeatures& p) { p.onCameraEvent(event); });
}
void RoomFeatureSet::closeCameraWindows() {
  each([&](RoomFeatures& p) { p.closeCameraWindows(); });
}
void RoomFeatureSet::cameraNoLongerAllowed() {
  each([&](RoomFeatures& p) { p.cameraNoLongerAllowed(); });
}
void RoomFeatureSet::dispatchSocialEvent(const JsonValue& event) {
  each([&](RoomFeatures& p) { p.dispatchSocialEvent(event); });
}
void RoomFeatureSet::onVoteMessage(const JsonValue& event) {
  each([&](RoomFeatures& p) { p.onVoteMessage(event); });
}
void RoomFeatureSet::onProfilePhotoComment(const JsonValue& event) {
  each([&](RoomFeatures& p) { p.onProfilePhotoComment(event); });
}
void RoomFeatureSet::onGamesEvent(const JsonValue& event) {
  each([&](RoomFeatures& p) { p.onGamesEvent(event); });
}
void RoomFeatureSet::applyMuteEvent(bool muted) {
  each([&](RoomFeatures& p) { p.applyMuteEvent(muted); });
}
// serverTime is passed on as given, null included, so a part has to test it before reading.
void RoomFeatureSet::applySendRestrictions(const JsonValue& muteUntil, const JsonValue* serverTime) {
  each([&](RoomFeatures& p) { p.applySendRestrictions(muteUntil, serverTime); });
}
void RoomFeatureSet::onOwnMuteEvent(const JsonValue& event, bool muted) {
  each([&](RoomFeatures& p) { p.onOwnMuteEvent(event, muted); });
}
void RoomFeatureSet::onGateRequests(const std::vector<std::string>& ids, bool newOnes) {
  each([&](RoomFeatures& p) { p.onGateRequests(ids, newOnes); });
}
void RoomFeatureSet::applyDesktopTheme(const JsonValue& room) {
  each([&](RoomFeatures& p) { p.applyDesktopTheme(room); });
}
void RoomFeatureSet::applyAudioSettings() {
  each([](RoomFeatures& p) { p.applyAudioSettings(); });
}
void RoomFeatureSet::switchAudioDevices() {
  each([](RoomFeatures& p) { p.switchAudioDevices(); });
}

bool RoomFeatureSet::openProfileViewer(const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.openProfileViewer(user); });
}
bool RoomFeatureSet::prefetchOwnProfile(const std::string& path) {
  return first([&](RoomFeatures& p) { return p.prefetchOwnProfile(path); });
}
bool RoomFeatureSet::openOwnProfile(int mode) {
  return first([&](RoomFeatures& p) { return p.openOwnProfile(mode); });
}
bool RoomFeatureSet::openSocial(const std::string& mode, const std::string& peerId, const std::string& name) {
  return first([&](RoomFeatures& p) { return p.openSocial(mode, peerId, name); });
}
bool RoomFeatureSet::openVoteComposer() {
  return first([&](RoomFeatures& p) { return p.openVoteComposer(); });
}
bool RoomFeatureSet::openMyCamera() {
  return first([&](RoomFeatures& p) { return p.openMyCamera(); });
}
// A part that returns true ends the search, so the pictures come from that part alone, even if a
// later one has camera windows too.
bool RoomFeatureSet::snapshotCameraWindows(const std::u16string& base) {
  return first([&](RoomFeatures& p) { return p.snapshotCameraWindows(base); });
}
// The user pointer is handed on unchecked; a part must allow for null.
bool RoomFeatureSet::openPreviewDialog(const std::string& page, const RoomUser* user, int value) {
  return first([&](RoomFeatures& p) { return p.openPreviewDialog(page, user, value); });
}
// whenDone is copied into each call rather than moved, because a part that declines would
// otherwise leave an empty function for the next one.
bool RoomFeatureSet::previewGift(const std::string& giftId, std::function<void()> whenDone) {
  return first([&](RoomFeatures& p) { return p.previewGift(giftId, whenDone); });
}
bool RoomFeatureSet::openCameraViewer(const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.openCameraViewer(user); });
}
bool RoomFeatureSet::openBanDialog(const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.openBanDialog(user); });
}
bool RoomFeatureSet::openMuteDialog(const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.openMuteDialog(user); });
}
bool RoomFeatureSet::openWarningDialog(const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.openWarningDialog(user); });
}
bool RoomFeatureSet::openBroadcastDialog() {
  return first([&](RoomFeatures& p) { return p.openBroadcastDialog(); });
}
bool RoomFeatureSet::sendUserCommand(const std::string& code, const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.sendUserCommand(code, user); });
}
bool RoomFeatureSet::requestUserInfo(const RoomUser& user) {
  return first([&](RoomFeatures& p) { return p.requestUserInfo(user); });
}
bool RoomFeatureSet::openMicEntryToneDialog() {
  return first([](RoomFeatures& p) { return p.openMicEntryToneDialog(); });
}
bool RoomFeatureSet::openManagement() {
  return first([&](RoomFeatures& p) { return p.openManagement(); });
}
bool RoomFeatureSet::openAccountEditor(int mode) {
  return first([&](RoomFeatures& p) { return p.openAccountEditor(mode); });
}
bool RoomFeatureSet::previewDialogPage(const std::string& page) {
  return first([&](RoomFeatures& p) { return p.previewDialogPage(page); });
}
bool RoomFeatureSet::showSecurityCode(const std::string& conversationKey) {
  return first([&](RoomFeatures& p) { return p.showSecurityCode(conversationKey); });
}
// picture and dataUrl are the caller's own variables, passed by reference to each part asked. Read
// them only after a true result.
bool RoomFeatureSet::findPrivatePicture(const std::string& key, vcl::Bitmap*& picture, std::string& dataUrl) {
  return first([&](RoomFeatures& p) { return p.findPrivatePicture(key, picture, dataUrl); });
}

}  // namespace app
