/*
 * Connects the room window to its current talk floor: presses and timer ticks go down to the
 * floor, and the floor's questions and display updates come back up through the same object.
 * Settings, session and voice state are read from the window at each call, so no copy here can go
 * stale after a re-login. Calls made while no floor is running do nothing or return false.
 * Whatever opens a dialog is deferred, so that it never runs inside the caller's step.
 */
#include "room_window/room_talk_win32.h"

#include <windows.h>

#include "base/json.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "resources/language.h"
#include "room_state/room_talk_texts.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_talk_tone_dialog_win32.h"
#include "room_window/room_win32.h"
#include "talk_floor/entry_tone_sound_win32.h"
#include "talk_floor/talk_services_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/progress_marquee.h"

namespace app {

namespace {

// The language resource wins; the built-in word passed through tr() is used only when the resource
// string is empty.
std::u16string talkCaption(bool talking) {
  std::u16string text = resourceString(talking ? "UnitMain_rsStop" : "UnitMain_rsTalk");
  return text.empty() ? tr(talking ? u"Stop" : u"Talk") : text;
}

}  // namespace

// An empty services function is replaced by the program's own, so startFloor() can call services_
// unchecked. The tone player's ports capture this and look at the room when called: after a
// re-login they give the new session id and token.
RoomTalk::RoomTalk(RoomWin& room, std::function<TalkServices()> services)
    : room_(room),
      services_(services ? std::move(services) : std::function<TalkServices()>([] { return programTalkServices(); })),
      tones_(EntryTonePlayer::Ports{
          [](const char* method, const std::string& path, const std::string& body, const net::RequestOptions& options,
             net::ReplyCallback callback,
             net::AliveFlag alive) { net::httpRequest(method, path, body, options, std::move(callback), alive); },
          [] { return static_cast<int64_t>(GetTickCount64()); },
          [this] {
            const bool button = room_.btnMute && room_.btnMute->Down;
            return canPlayEntryTone(room_.settings.soundAlerts, room_.speakerMuted, button,
                                    room_.settings.noSoundWhileTalking, talking());
          },
          [this] { return !room_.loop.closing && !room_.loop.ended; },
          [this] { return room_.session.sessionId; },
          [this] { return room_.session.privateMediaAuthToken.str(); },
          [](const std::string& wav) { return playEntryToneWav(wav); },
          [this] { room_.playSound("TALK"); },
      }) {
  room_.talk = this;
  if (room_.form)
    if (vcl::GlossyBtn* talk = room_.form->findGlossyBtn("btnTalk")) talk->onClick = [this](vcl::Ctl*) { pressTalk(); };
}

RoomTalk::~RoomTalk() {
  // The click handler captures this, so it has to go before the object does.
  if (room_.form)
    if (vcl::GlossyBtn* talk = room_.form->findGlossyBtn("btnTalk")) talk->onClick = nullptr;
  floor_.reset();  // closes it
  // Another RoomTalk may have registered itself with the window since; its pointer must stay.
  if (room_.talk == this) room_.talk = nullptr;
}

void RoomTalk::startFloor() {
  // Destroys the old floor before the new one is built. Assignment alone would construct the new
  // one first, and both would exist for a moment.
  floor_.reset();
  floor_ = std::make_unique<TalkFloor>(*this, services_());
  roomTestLog("talk floor start");
  floor_->start();
}

// A closed floor stays in floor_ until it is replaced or destroyed, so callers must ask here
// instead of testing floor_.
TalkFloor* RoomTalk::floor() const { return floor_ && !floor_->closed() ? floor_.get() : nullptr; }

void RoomTalk::applyAudioSettings() {
  if (TalkFloor* f = floor()) f->applyAudioSettings();
}

void RoomTalk::switchAudioDevices() {
  if (TalkFloor* f = floor()) f->switchDevices();
}

bool RoomTalk::talking() const {
  const TalkFloor* f = floor();
  return f && f->talkState() != TalkState::Idle;
}

void RoomTalk::pressTalk() {
  if (room_.loop.closing) return;
  if (TalkFloor* f = floor()) f->requestTalk(true);
}

bool RoomTalk::pressSpeaker() {
  TalkFloor* f = floor();
  if (!f) return false;
  f->toggleSpeakerMute();
  return true;
}

void RoomTalk::tick() {
  if (TalkFloor* f = floor()) f->tick();
}

void RoomTalk::onLevelTimer() {
  if (TalkFloor* f = floor()) f->updateLevelMeter();
}

void RoomTalk::onFloorState() {
  if (TalkFloor* f = floor()) f->onFloorState(room_.model.voice.holderId, room_.model.voice.duplex);
}

// A second call finds no running floor and returns before touching the controls.
void RoomTalk::closeTalkFloor() {
  if (!floor()) return;
  floor_->close();
  // A closed floor no longer updates the controls: show them idle.
  TalkControls idle;
  // The speaker choice outlives the floor; without this copy the button would fall back to the
  // struct's default.
  idle.speakerMuted = room_.speakerMuted;
  showTalkControls(idle);
  setLevelTimer(false);
}

void RoomTalk::playEntryTone(const JsonValue& event) {
  if (room_.loop.closing || room_.loop.ended) return;
  tones_.onEvent(event, room_.alive);
}

// True means the dialog has been scheduled, not that it is open yet. The deferred call captures
// the room rather than this, so it doesn't depend on this object.
bool RoomTalk::openMicEntryToneDialog() {
  if (room_.loop.closing) return false;
  RoomWin& room = room_;
  room_.deferCall([&room] { showMicEntryToneDialog(room); });
  return true;
}

std::string RoomTalk::sessionId() const { return room_.session.sessionId; }
std::string RoomTalk::roomKey() const { return room_.session.roomKey; }
std::string RoomTalk::privateToken() const { return room_.session.privateMediaAuthToken.str(); }
bool RoomTalk::voiceOpen() const { return room_.model.voice.open; }
bool RoomTalk::maySendVoice() const { return room_.session.sendVoice; }

TalkAudioSettings RoomTalk::audioSettings() const {
  const Settings& s = room_.settings;
  TalkAudioSettings a;
  a.inputDevice = s.inputDevice;
  a.outputDevice = s.outputDevice;
  a.inputVolume = s.inputVolume;
  a.outputVolume = s.outputVolume;
  a.inputBoost = s.inputBoost;
  a.musicMode = s.musicMode;
  return a;
}

bool RoomTalk::speakerMuted() const { return room_.speakerMuted; }
void RoomTalk::setSpeakerMuted(bool muted) { room_.speakerMuted = muted; }

void RoomTalk::showVoiceNotAllowed() {
  if (room_.loop.closing) return;
  room_.model.addNotice(room_.model.currentTab, voiceRefusedText(room_.model.voice.open, room_.model.room.whoCanTalk),
                        NoticeStyle::Information, ChatKind::LocalNotice);
  roomTestLog("talk refused");
  room_.playSound("ERROR");  // the notice shows with the next housekeeping tick
}

void RoomTalk::showSendError(const std::string& errorCode) {
  if (room_.loop.closing) return;
  roomTestLog("talk error " + errorCode);
  // The floor calls this in the middle of its own steps: the modal message runs after them.
  room_.deferCall([this, errorCode] {
    // Checked again because the room may have begun closing between the error and this deferred
    // call.
    if (room_.loop.closing) return;
    room_.showMessage(errorText(errorCode));
    room_.playSound("ERROR");
  });
}

void RoomTalk::pollState() { room_.pollState(); }
void RoomTalk::reconnectNow() { room_.reconnectNow(); }

// Takes the complete state each time and repaints only what differs, so repeated calls with equal
// values cause no flicker.
void RoomTalk::showTalkControls(const TalkControls& controls) {
  if (!room_.form) return;
  if (vcl::GlossyBtn* talk = room_.form->findGlossyBtn("btnTalk")) {
    const std::u16string caption = talkCaption(controls.talking);
    if (talk->Caption != caption || talk->Down != controls.talking) {
      // Logged only when the button changes position, not for a caption change alone.
      if (talk->Down != controls.talking) roomTestLog(controls.talking ? "talk button down" : "talk button up");
      talk->setCaption(caption);
      talk->Down = controls.talking;
      talk->invalidate();
    }
  }
  if (room_.btnMute && room_.btnMute->Down != controls.speakerMuted) {
    room_.btnMute->Down = controls.speakerMuted;
    room_.btnMute->invalidate();
  }
  if (vcl::ProgressMarquee* bar = room_.voiceMarquee) {
    bar->marquee = false;
    // Levels are shown on a scale of 20: level 5 fills a quarter of the bar.
    bar->Max = 20;
    if (bar->Position != controls.level) {
      bar->Position = controls.level;
      bar->invalidate();
    }
  }
  if (levelShown_ != controls.levelVisible) {
    // Stored before the panel update, so levelShown() already gives the new answer while the panel
    // is laid out.
    levelShown_ = controls.levelVisible;
    roomTestLog(levelShown_ ? "talk live" : "talk level hidden");
    room_.updateTalkPanel();  // the bar shares its place with the holder's name and time
  }
}

// Starting again with the same window and id replaces the timer, so repeated calls don't add up. A
// tick already queued when the timer stops is harmless after closing, as onLevelTimer() checks for
// a running floor.
void RoomTalk::setLevelTimer(bool running) {
  HWND hwnd = room_.form ? room_.form->hwnd : nullptr;
  if (!hwnd) return;
  if (running)
    SetTimer(hwnd, kLevelTimer, 50, nullptr);
  else
    KillTimer(hwnd, kLevelTimer);
}

}  // namespace app
