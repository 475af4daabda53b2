// The room window's talk floor: owns the window's app::TalkFloor (created and started on entry,
// replaced after a silent re-login, closed on leave, session end and expiry), is the TalkRoom the
// floor talks to (session, settings, notices, the talk button, the speaker button and the level
// bar), and takes the model's talk-floor hooks (floor state, close, announced entry tones).
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "room_state/room_features.h"
#include "talk_floor/entry_tone_player.h"
#include "talk_floor/talk_floor.h"
#include "talk_floor/talk_ports.h"

namespace app {

class RoomWin;

// Window timer of the level bar (50 ms, only while the user is live).
inline constexpr unsigned kLevelTimer = 7007;

class RoomTalk final : public RoomFeatures, public TalkRoom {
 public:
  // services: builds the floor's services for each new floor (the program's by default).
  explicit RoomTalk(RoomWin& room, std::function<TalkServices()> services = {});
  ~RoomTalk() override;
  RoomTalk(const RoomTalk&) = delete;
  RoomTalk& operator=(const RoomTalk&) = delete;

  // A new floor replaces (and closes) the one there was, and starts.
  void startFloor();
  // The floor while it runs (not closed); null otherwise.
  TalkFloor* floor() const;
  // The user asks for, waits for or holds the floor.
  bool talking() const;

  // The window's controls and timers.
  void pressTalk();
  bool pressSpeaker();  // true when the floor took the toggle
  void tick();
  void onLevelTimer();

  // RoomFeatures.
  void onFloorState() override;
  void closeTalkFloor() override;
  void playEntryTone(const JsonValue& event) override;
  bool openMicEntryToneDialog() override;
  // The audio panel's levels and device choices reach the running engines at once.
  void applyAudioSettings() override;
  void switchAudioDevices() override;

  // TalkRoom.
  std::string sessionId() const override;
  std::string roomKey() const override;
  std::string privateToken() const override;
  bool voiceOpen() const override;
  bool maySendVoice() const override;
  TalkAudioSettings audioSettings() const override;
  bool speakerMuted() const override;
  void setSpeakerMuted(bool muted) override;
  void showVoiceNotAllowed() override;
  void showSendError(const std::string& errorCode) override;
  void pollState() override;
  void reconnectNow() override;
  void showTalkControls(const TalkControls& controls) override;
  void setLevelTimer(bool running) override;

  // Whether the level bar may show now (the own user is live).
  bool levelShown() const { return levelShown_; }

 private:
  RoomWin& room_;
  std::function<TalkServices()> services_;
  std::unique_ptr<TalkFloor> floor_;
  EntryTonePlayer tones_;
  bool levelShown_ = false;
};

}  // namespace app
