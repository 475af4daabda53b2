// What the talk floor runs on, as narrow interfaces: its media-server connection, microphone and
// speaker engines, the room's video route, the room window that owns it, and the HTTP, UI-thread,
// clock and thread services. The program wires in lk::Client, voice::Capture and voice::Playback,
// core's HTTP client and GetTickCount (talk_floor_services); tests wire in fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/net_reply.h"
#include "media_server_client/client.h"

namespace app {

// One connection to the media server (an lk::Client).
class VoiceConnection {
 public:
  virtual ~VoiceConnection() = default;
  virtual void connect(const lk::Client::Options& options, const lk::Client::Callbacks& callbacks) = 0;
  virtual void disconnect() = 0;  // blocks until the connection's worker ended
  virtual bool turnCredentialsExpiring() = 0;
  virtual bool publishAudio() = 0;
  virtual void unpublishAudio() = 0;
  virtual bool sendAudio(const uint8_t* data, size_t size, uint32_t samples) = 0;
  // For the cameras the connection carries: a key frame asked of the stream's publisher, and RTCP
  // (NACKs) on the receiving track with that mid. Both only post work to the connection's worker.
  virtual void requestKeyFrame(const std::string& mid) = 0;
  virtual void sendRtcp(const std::string& mid, const std::vector<uint8_t>& packet) = 0;
};

// Called on the capture thread with one encoded frame: bytes, byte count, samples.
using MicrophoneSink = std::function<void(const uint8_t* data, size_t bytes, int samples)>;

// The microphone engine (a voice::Capture).
class Microphone {
 public:
  virtual ~Microphone() = default;
  virtual bool start(MicrophoneSink sink, int deviceIndex) = 0;  // -1 = the system default
  virtual void stop() = 0;
  virtual std::string lastError() const = 0;
  virtual int level() const = 0;  // 0..100
  virtual void setInput(int volumePercent, int boostPercent, bool musicMode) = 0;
};

// The speaker engine (a voice::Playback); push runs on the media library's threads.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual bool start(int deviceIndex) = 0;
  virtual void stop() = 0;
  virtual void setMuted(bool muted) = 0;
  virtual void setVolume(int percent) = 0;
  virtual void push(const std::string& key, uint16_t sequence, const uint8_t* data, size_t length) = 0;
};

// The room's video route: received video goes to the camera viewers by publisher identity. Every
// member may be called from any thread.
class VideoRouteSink {
 public:
  virtual ~VideoRouteSink() = default;
  virtual void attach(const std::shared_ptr<VoiceConnection>& connection) = 0;
  virtual void detach() = 0;
  virtual void onTrack(const std::string& mediaId, const std::string& identity) = 0;
  virtual void onRtp(const std::string& mediaId, const uint8_t* bytes, size_t length) = 0;
};

// The room window's settings the engines follow (inputDevice/outputDevice: 0 = the system default,
// n = the n-th device of the system list).
struct TalkAudioSettings {
  int inputDevice = 0;
  int outputDevice = 0;
  int inputVolume = 100;
  int outputVolume = 100;
  int inputBoost = 1000;
  bool musicMode = false;
};

// What the talk button, the speaker button and the level bar show.
struct TalkControls {
  bool talking = false;       // "btnTalk" down, caption "UnitMain_rsStop" (else "UnitMain_rsTalk")
  bool speakerMuted = false;  // "btnMute" down
  bool levelVisible = false;  // "vstprbrVoice" shown (only while live)
  int level = 0;              // 0..20
};

// The room window as its talk floor sees it. Called on the UI thread only.
class TalkRoom {
 public:
  virtual ~TalkRoom() = default;
  virtual std::string sessionId() const = 0;
  virtual std::string roomKey() const = 0;
  virtual std::string privateToken() const = 0;  // the session's private-media auth token
  virtual bool voiceOpen() const = 0;            // "open" of the last snapshot's voice state
  virtual bool maySendVoice() const = 0;         // the session's sendVoice permission
  virtual TalkAudioSettings audioSettings() const = 0;
  virtual bool speakerMuted() const = 0;
  virtual void setSpeakerMuted(bool muted) = 0;
  virtual void showVoiceNotAllowed() = 0;
  virtual void showSendError(const std::string& errorCode) = 0;
  virtual void pollState() = 0;
  virtual void reconnectNow() = 0;
  virtual void showTalkControls(const TalkControls& controls) = 0;
  virtual void setLevelTimer(bool running) = 0;  // timer 7007, 50 ms
};

// The automatic talk test (voice test mode only): start second (-1 = off), stop second, repeats and
// the pause between them.
struct AutoTalkSettings {
  int startSecond = -1;
  int stopSecond = 0;
  int repeatCount = 1;
  int pauseSeconds = 3;
};

// Reads IVRA_AUTO_TALK ("start,stop") and IVRA_AUTO_REPEAT ("count,pause") values; a value that is
// missing (null), longer than 63 characters or not two numbers leaves its defaults. Off outside
// the voice test mode.
AutoTalkSettings parseAutoTalkSettings(bool voiceTestMode, const char* autoTalk, const char* autoRepeat);

using RawRequest =
    std::function<void(const char* method, const std::string& path, const std::string& body,
                       const net::RequestOptions& options, net::ReplyCallback callback, net::AliveFlag alive)>;

struct TalkServices {
  std::function<void(const std::string& path, const std::string& json, net::ReplyCallback, net::AliveFlag)> postJson;
  RawRequest httpRequest;
  std::function<void(std::function<void()>)> postToUi;  // any thread
  std::function<uint32_t()> tick;                       // GetTickCount milliseconds
  std::function<int64_t()> nowMs;                       // 64-bit milliseconds
  std::function<std::shared_ptr<VoiceConnection>()> newConnection;
  std::function<std::shared_ptr<Microphone>()> newMicrophone;
  std::shared_ptr<Speaker> speaker;
  std::shared_ptr<VideoRouteSink> video;                   // may be null
  std::function<void(std::function<void()>)> runDetached;  // empty = a detached std::thread
  std::function<std::string()> caFile;                     // CA bundle for wss:, may be empty
  std::function<std::string()> entryToneForUpload;         // empty = no tone
  std::function<void(const std::string&)> log;             // empty = voiceLog
  // A test run against a local test server: only then may the media server be reached over ws:,
  // where the access token would travel in the clear.
  bool plainVoiceAllowed = false;
  AutoTalkSettings autoTalk;
};

}  // namespace app
