// Decoding audio files into the entry tone through Media Foundation (under Wine: its GStreamer
// back end): WAV files made here at the limits, MP3 fixtures made by the build with FFmpeg
// (tone-fixtures/ beside the test), and the files that must be refused.
#include "talk_floor/entry_tone_decode_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "talk_floor/entry_tone.h"

namespace {

using app::ToneDecode;

std::wstring tempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"ivra-tone-decode-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A sine WAV of `frames` frames (the same sample on every channel).
std::string sineWav(uint32_t rate, uint16_t channels, size_t frames) {
  std::string pcm;
  pcm.reserve(frames * channels * 2);
  for (size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>(std::sin(2 * 3.14159265358979 * 440.0 * double(i) / rate) * 8000);
    for (uint16_t c = 0; c < channels; ++c) {
      pcm.push_back(static_cast<char>(s & 0xFF));
      pcm.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
  }
  return app::wavHeader(channels, rate, static_cast<uint32_t>(pcm.size())) + pcm;
}

struct Decoded {
  ToneDecode code;
  std::string wav;
};

Decoded decode(const std::wstring& path) {
  Decoded d{ToneDecode::Ok, {}};
  d.code = app::decodeAudioFileToWav(path, d.wav);
  return d;
}

class ToneDecodeTest : public ::testing::Test {
 protected:
  std::wstring dir = tempDir();
  std::wstring file(const wchar_t* name) { return dir + name; }
};

TEST_F(ToneDecodeTest, WavFilesBecomeTheSixteenKilohertzMonoTone) {
  const struct {
    uint32_t rate;
    uint16_t channels;
    size_t frames;
    size_t wavBytes;
  } cases[] = {
      {44100, 2, 2 * 44100, 64044},    // 2 s of CD audio
      {48000, 1, 20 * 48000, 640044},  // exactly 20 s is still accepted
      {22050, 2, 20 * 22050, 640044},
      {16000, 1, 16000, 32044},
  };
  for (const auto& c : cases) {
    const std::wstring path = file(L"tone.wav");
    ASSERT_TRUE(writeFile(path, sineWav(c.rate, c.channels, c.frames)));
    const Decoded d = decode(path);
    ASSERT_EQ(d.code, ToneDecode::Ok) << c.rate << "/" << c.channels;
    EXPECT_EQ(d.wav.size(), c.wavBytes) << c.rate << "/" << c.channels;
    const auto format = app::canonicalWavFormat(d.wav);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->rate, 16000u);
    EXPECT_EQ(format->channels, 1);
  }
}

TEST_F(ToneDecodeTest, RefusedFilesSayWhy) {
  // One frame beyond 20 seconds.
  ASSERT_TRUE(writeFile(file(L"over.wav"), sineWav(48000, 1, 20 * 48000 + 1)));
  EXPECT_EQ(decode(file(L"over.wav")).code, ToneDecode::TooLong);
  ASSERT_TRUE(writeFile(file(L"empty.wav"), ""));
  EXPECT_EQ(decode(file(L"empty.wav")).code, ToneDecode::Unreadable);
  ASSERT_TRUE(writeFile(file(L"invalid.mp3"), std::string(4096, '\x5a')));
  const Decoded invalid = decode(file(L"invalid.mp3"));
  EXPECT_EQ(invalid.code, ToneDecode::Unreadable);
  EXPECT_TRUE(invalid.wav.empty());
  EXPECT_EQ(decode(file(L"missing.wav")).code, ToneDecode::Unreadable);

  // A file above 64 MiB is refused by its size before anything is decoded.
  HANDLE h = CreateFileW(file(L"large.wav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 64ll * 1024 * 1024 + 1;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_EQ(decode(file(L"large.wav")).code, ToneDecode::TooLarge);
  DeleteFileW(file(L"large.wav").c_str());
}

TEST(ToneDecodeMp3, Mp3FilesDecodeUpToTwentySeconds) {
  const Decoded shortClip = decode(L"tone-fixtures\\mic-short.mp3");  // 1.5 s
  ASSERT_EQ(shortClip.code, ToneDecode::Ok);
  const auto format = app::canonicalWavFormat(shortClip.wav);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->rate, 16000u);
  // MP3 frames pad the clip a little at both ends.
  EXPECT_NEAR(double(format->dataBytes) / 32000.0, 1.5, 0.1);
  EXPECT_EQ(decode(L"tone-fixtures\\mic-25.mp3").code, ToneDecode::TooLong);
}

}  // namespace
