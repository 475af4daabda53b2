/*
 * Adapts the media-server client, the capture and the playback to the interfaces the talk floor
 * works with, and ends the process in step with their background teardown. The adapters own their
 * engine by value and pass calls straight through, so an engine lives as long as its adapter. The
 * factories hand out shared pointers, which lets a teardown job hold an engine after the floor has
 * let go of it. At exit the drain comes before the library shutdown.
 */
#include "talk_floor/talk_engines.h"

#include <cstdio>
#include <cstdlib>

#include "media_server_client/client.h"
#include "talk_floor/talk_floor.h"
#include "voice/capture.h"
#include "voice/platform.h"
#include "voice/playback.h"

namespace app {

namespace {

class LkConnection final : public VoiceConnection {
 public:
  void connect(const lk::Client::Options& options, const lk::Client::Callbacks& callbacks) override {
    client_.connect(options, callbacks);
  }
  void disconnect() override { client_.disconnect(); }
  bool turnCredentialsExpiring() override { return client_.turnCredentialsExpiring(); }
  bool publishAudio() override { return client_.publishAudio(); }
  void unpublishAudio() override { client_.unpublishAudio(); }
  bool sendAudio(const uint8_t* data, size_t size, uint32_t samples) override {
    return client_.sendAudio(data, size, samples);
  }
  void requestKeyFrame(const std::string& mid) override { client_.requestKeyFrame(mid); }
  void sendRtcp(const std::string& mid, const std::vector<uint8_t>& packet) override { client_.sendRtcp(mid, packet); }

 private:
  lk::Client client_;
};

class CaptureMicrophone final : public Microphone {
 public:
  bool start(MicrophoneSink sink, int deviceIndex) override { return capture_.start(std::move(sink), deviceIndex); }
  void stop() override { capture_.stop(); }
  std::string lastError() const override { return capture_.lastError(); }
  int level() const override { return capture_.level.load(); }
  // Sets the values on the engine without restarting it; the talk floor calls this both before
  // start and during a capture.
  void setInput(int volumePercent, int boostPercent, bool musicMode) override {
    capture_.inputVolume = volumePercent;
    capture_.boost = boostPercent;
    capture_.musicMode = musicMode;
  }

 private:
  voice::Capture capture_;
};

class PlaybackSpeaker final : public Speaker {
 public:
  bool start(int deviceIndex) override { return playback_.start(deviceIndex); }
  void stop() override { playback_.stop(); }
  void setMuted(bool muted) override { playback_.muted = muted; }
  void setVolume(int percent) override { playback_.volume = percent; }
  void push(const std::string& key, uint16_t sequence, const uint8_t* data, size_t length) override {
    playback_.push(key, sequence, data, length);
  }

 private:
  voice::Playback playback_;
};

}  // namespace

std::shared_ptr<VoiceConnection> newMediaServerConnection() { return std::make_shared<LkConnection>(); }
std::shared_ptr<Microphone> newCaptureMicrophone() { return std::make_shared<CaptureMicrophone>(); }
std::shared_ptr<Speaker> newPlaybackSpeaker() { return std::make_shared<PlaybackSpeaker>(); }

// An unset variable arrives as null, which the parser skips, leaving that pair at its defaults.
AutoTalkSettings autoTalkSettingsFromEnvironment() {
  return parseAutoTalkSettings(voice::voiceTestMode(), std::getenv("IVRA_AUTO_TALK"), std::getenv("IVRA_AUTO_REPEAT"));
}

bool drainMediaTeardowns(int steps, int stepMs) {
  const bool finished = drainTeardowns(steps, stepMs);
  // Runs even when the drain timed out; the result still tells the caller which way to exit.
  lk::shutdown();
  return finished;
}

void exitAfterMediaDrain(int exitCode, int steps, int stepMs) {
  const bool finished = drainMediaTeardowns(steps, stepMs);
  // _Exit need not flush C streams, so they are flushed here for both ways out.
  std::fflush(nullptr);
  if (finished) std::exit(exitCode);
  std::_Exit(exitCode);
}

}  // namespace app
