// Room feature hooks that record what the model handed them.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "room_state/room_features.h"

namespace room_test {

// Turns the hooks the model calls into plain strings in one vector, in call order, so a test can
// compare the whole trace or look for a single entry. Hooks that need just a name, with or without
// the event's type, go through note(); those with a key, a count or a flag to show build their
// string themselves. The query for private media is answered from a field the test sets and leaves
// no entry. Nothing here empties the vector, so a test that wants one event's calls clears it
// first.
struct RecordingFeatures : app::RoomFeatures {
  std::vector<std::string> calls;  // "hook" or "hook:<event type>"
  bool privateMedia = false;

  // A null event gives the bare hook name; otherwise the type is appended, as in
  // "games:gamesInvite".
  void note(const char* hook, const JsonValue* event = nullptr) {
    calls.push_back(event ? std::string(hook) + ":" + event->getString("type") : std::string(hook));
  }
  void onFloorState() override { note("floor"); }
  void closeTalkFloor() override { note("closeFloor"); }
  void playEntryTone(const JsonValue& e) override { note("entryTone", &e); }
  bool hasPrivateMedia() const override { return privateMedia; }
  void dropPrivateMedia() override { note("dropPrivateMedia"); }
  void postPrivateState() override { note("privateState"); }
  void dropQueuedMessages(const std::string& key) override { calls.push_back("dropQueued:" + key); }
  void onStateReply() override { note("stateReply"); }
  void onHousekeepingTick() override { note("tick"); }
  void onConversationClosed(const std::string& key, bool notify) override {
    calls.push_back("closed:" + key + (notify ? ":notify" : ""));
  }
  void onCameraEvent(const JsonValue& e) override { note("camera", &e); }
  void closeCameraWindows() override { note("closeCameras"); }
  void cameraNoLongerAllowed() override { note("cameraRefused"); }
  void dispatchSocialEvent(const JsonValue& e) override { note("social", &e); }
  void onVoteMessage(const JsonValue& e) override { note("vote", &e); }
  void onProfilePhotoComment(const JsonValue& e) override { note("photoComment", &e); }
  void onGamesEvent(const JsonValue& e) override { note("games", &e); }
  void applyMuteEvent(bool muted) override { note(muted ? "mute" : "unmute"); }
  void applySendRestrictions(const JsonValue&, const JsonValue*) override { note("restrictions"); }
  void onOwnMuteEvent(const JsonValue& e, bool muted) override {
    calls.push_back(std::string(muted ? "ownMute:" : "ownUnmute:") + e.getString("until"));
  }
  // Keeps the number of ids, not the ids: two fresh requests read "gate:2:new".
  void onGateRequests(const std::vector<std::string>& ids, bool fresh) override {
    calls.push_back("gate:" + std::to_string(ids.size()) + (fresh ? ":new" : ""));
  }
  void applyDesktopTheme(const JsonValue&) override { note("theme"); }

  // Compares whole strings, so "mute" is not found in an "ownMute:" entry.
  bool saw(const std::string& call) const {
    for (const auto& c : calls) {
      if (c == call) return true;
    }
    return false;
  }
};

}  // namespace room_test
