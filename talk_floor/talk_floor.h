// The room's voice controller: one per room window. It keeps the room's connection to the media
// server (token, connect, join, reconnect with back-off, teardown off the UI thread), routes the
// received audio to the speaker, and runs the talk floor (request, queue, grant, publishing, live,
// release, floor loss, lease recovery, the periodic supervision, activity reports and the automatic
// talk test). Portable: everything it talks to comes in through TalkRoom and TalkServices.
// Everything runs on the UI thread except the media and microphone callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "talk_floor/talk_ports.h"

namespace app {

enum class ConnectionState : int { Idle = 0, Token = 1, Connecting = 2, Joined = 3, RetryWait = 4, Closed = 5 };
enum class TalkState : int {
  Idle = 0,
  Requesting = 1,
  Queued = 2,
  Granted = 3,
  Publishing = 4,
  Live = 5,
  Recovering = 6
};

class TalkFloor {
 public:
  TalkFloor(TalkRoom& room, TalkServices services);
  ~TalkFloor();  // close, then the state goes
  TalkFloor(const TalkFloor&) = delete;
  TalkFloor& operator=(const TalkFloor&) = delete;

  // Starts the speaker, applies the settings, shows the controls and fetches a voice token.
  void start();
  // Ends the voice connection for good: releases a held floor on the server, tears the connection
  // and the speaker down on a detached thread; later replies and events do nothing.
  void close();
  void toggleSpeakerMute();
  void applyAudioSettings();
  void switchDevices();
  // The talk button (turnCheck on): asks for the floor, or releases it when already asking or talking.
  void requestTalk(bool turnCheck = true);
  // The room's 300 ms housekeeping timer.
  void tick();
  // After each full room snapshot: the voice state's holder id and duplex ids.
  void onFloorState(const std::string& holderId, const std::vector<std::string>& duplexIds);
  // Timer 7007 and every control update: the level bar.
  void updateLevelMeter();

  ConnectionState connectionState() const;
  TalkState talkState() const;
  uint64_t generation() const;
  int requestId() const;
  int reconnectDelayMs() const;
  bool closed() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The input boost setting (1000..8000) as the capture's boost percent: (b x 100 - 100000) / 7000,
// clamped to 0..100.
int inputBoostPercent(int boostSetting);

// Detached teardown threads still running, per kind; never destroyed, so a thread that outlives
// the exit drain still finds them.
std::atomic<int>& pendingVoiceTeardowns();
std::atomic<int>& pendingCameraTeardowns();

// At exit: waits in steps of stepMs, at most `steps` times, while voice teardowns are pending,
// then the same for camera teardowns. True when none is left; a false result means a thread may
// still run, and the process must then end without running static destructors.
bool drainTeardowns(int steps = 60, int stepMs = 50);

}  // namespace app
