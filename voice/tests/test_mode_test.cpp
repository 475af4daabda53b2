// The voice test mode as the program runs it (IVRA_VOICE_TEST=1 and IVRA_TEST_TONE=440 are set for
// this test program): capture sends the generated tone in real time without a microphone, playback
// mixes it into the WAV file that IVRA_VOICE_DUMP names instead of a speaker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "voice/capture.h"
#include "voice/platform.h"
#include "voice/playback.h"
#include "voice/tests/signals.h"

namespace voice {
namespace {

void setVar(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

TEST(VoiceTestMode, ToneLoopsThroughCaptureAndPlaybackIntoTheDump) {
  ASSERT_TRUE(voiceTestMode()) << "run with IVRA_VOICE_TEST=1";
  const std::string path = ::testing::TempDir() + "voice_mode_" + std::to_string(std::random_device{}()) + ".wav";
  setVar("IVRA_VOICE_DUMP", path);

  Playback playback;
  Capture capture;
  std::mutex mu;
  int frames = 0;
  ASSERT_TRUE(playback.start(-1));
  ASSERT_TRUE(capture.start(
      [&](const uint8_t* d, size_t n, int samples) {
        EXPECT_EQ(samples, 960);
        std::lock_guard l(mu);
        playback.push("selftest/00000001", static_cast<uint16_t>(frames++), d, n);
      },
      -1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  capture.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  playback.stop();
  EXPECT_EQ(capture.lastError(), "");
  EXPECT_GE(frames, 40);  // one frame per 20 ms
  EXPECT_LE(frames, 55);

  std::ifstream in(path, std::ios::binary);
  std::vector<char> wav{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::remove(path.c_str());
  ASSERT_GT(wav.size(), 44u + 40 * 1920);
  EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
  EXPECT_EQ((wav.size() - 44) % 1920, 0u);
  std::vector<int16_t> pcm((wav.size() - 44) / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(wav[44 + 2 * i]) | static_cast<uint8_t>(wav[45 + 2 * i]) << 8);
  // The 8000 tone, levelled by the automatic gain towards rms 3500, is in the middle of the file.
  const size_t mid = pcm.size() / 2 - 10 * 960;
  EXPECT_GT(test::amplitudeAt(pcm.data() + mid, 20 * 960, 440), 3000);
}

// A test that gives the program its own sound devices keeps them: the tone and the dump are off.
TEST(VoiceTestMode, DevicesSwitchKeepsTheSystemDevices) {
  ASSERT_TRUE(voiceTestMode()) << "run with IVRA_VOICE_TEST=1";
  const struct {
    const char* value;
    bool testMode;
  } cases[] = {{"1", false}, {"0", true}, {"", true}, {"11111111", true}};  // the last: too long
  for (const auto& c : cases) {
    setVar("IVRA_VOICE_DEVICES", c.value);
    EXPECT_EQ(systemPlatform().testMode, c.testMode) << '"' << c.value << '"';
  }
  setVar("IVRA_VOICE_DEVICES", "0");
}

}  // namespace
}  // namespace voice
