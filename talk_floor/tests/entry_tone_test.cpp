/*
 * Checks the path of an entry tone from samples to a stored file and on to the form that is
 * uploaded. Small helpers build PCM bytes and wrap them in a header, so each test knows the exact
 * sizes and sample values to expect. The first tests cover conversion to 16 kHz mono, the strict
 * header check and the rules for announced ids. The ToneFolder tests then save, read and remove
 * real files in a folder of their own. A file is stored as given and converted only when it is
 * loaded for upload.
 */
#include "talk_floor/entry_tone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "talk_floor/entry_tone_file.h"

namespace fs = std::filesystem;

namespace {

// Writes interleaved 16-bit samples, low byte first. The cast to unsigned keeps the bit pattern,
// so -2 becomes 0xFFFE and is stored as FE FF. The sample source is a plain function pointer, so
// the lambdas passed in cannot capture anything.
std::string pcm(size_t frames, uint16_t channels, int16_t (*sample)(size_t frame, int channel)) {
  std::string out;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const uint16_t v = static_cast<uint16_t>(sample(i, c));
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    }
  return out;
}

// Reads sample k after the 44-byte header; k = 1 is bytes 46 and 47. The bytes go through uint8_t
// because a negative char would spread its sign over the high byte. There is no bounds check, so
// tests assert the size first.
int16_t sampleOut(const std::string& wav, size_t k) {
  return static_cast<int16_t>(static_cast<uint8_t>(wav[44 + 2 * k]) | (static_cast<uint8_t>(wav[45 + 2 * k]) << 8));
}

// The header takes its data size from the samples, so the two agree even when the length is not a
// whole number of frames.
std::string wav(uint16_t channels, uint32_t rate, const std::string& samples) {
  return app::wavHeader(channels, rate, static_cast<uint32_t>(samples.size())) + samples;
}

TEST(EntryTone, TwoSecondsOf44kStereoBecome32000MonoSamples) {
  // 88200 frames at 44100 Hz last two seconds, which makes 32000 samples or 64000 bytes at 16 kHz
  // mono.
  const std::string in = pcm(88200, 2, [](size_t, int c) -> int16_t { return c == 0 ? 1000 : 3000; });
  const std::string out = app::toEntryToneWav(in, 44100, 2);
  ASSERT_EQ(out.size(), 64044u);
  EXPECT_EQ(out.substr(0, 44), app::wavHeader(1, 16000, 64000));
  auto format = app::canonicalWavFormat(out);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->rate, 16000u);
  EXPECT_EQ(format->channels, 1);
  // Both channels are averaged.
  EXPECT_EQ(sampleOut(out, 0), 2000);
  // The last sample shows that the uneven step of 44100 to 16000 neither runs past the input nor
  // leaves a gap at the end.
  EXPECT_EQ(sampleOut(out, 31999), 2000);
}

TEST(EntryTone, ConversionAveragesDownAndRepeatsUp) {
  // 32 kHz: each output sample is the mean of two frames (truncated toward zero).
  const std::string down =
      app::toEntryToneWav(pcm(4, 1, [](size_t i, int) -> int16_t { return int16_t(i * 3 - 4); }), 32000, 1);
  ASSERT_EQ(down.size(), 44u + 4);
  // The mean is -2.5; rounding down instead of toward zero would give -3.
  EXPECT_EQ(sampleOut(down, 0), -2);  // (-4 + -1) / 2
  EXPECT_EQ(sampleOut(down, 1), 3);   // (2 + 5) / 2
  // 8 kHz: each frame twice.
  const std::string up =
      app::toEntryToneWav(pcm(2, 1, [](size_t i, int) -> int16_t { return int16_t(i ? -7 : 7); }), 8000, 1);
  ASSERT_EQ(up.size(), 44u + 8);
  EXPECT_EQ(sampleOut(up, 0), 7);
  EXPECT_EQ(sampleOut(up, 1), 7);
  EXPECT_EQ(sampleOut(up, 2), -7);
  EXPECT_EQ(sampleOut(up, 3), -7);
  // Extremes do not overflow.
  const std::string loud = app::toEntryToneWav(pcm(6, 2, [](size_t, int) -> int16_t { return -32768; }), 48000, 2);
  // Six stereo frames at 48 kHz make two samples of three frames each. The six values behind one
  // sample add up to -196608, far outside 16 bits.
  ASSERT_EQ(loud.size(), 44u + 4);
  EXPECT_EQ(sampleOut(loud, 1), -32768);
}

TEST(EntryTone, ConversionRefusesNothingOrTooMuch) {
  EXPECT_EQ(app::toEntryToneWav("", 16000, 1), "");
  // One frame at 48 kHz covers only a third of an output sample.
  EXPECT_EQ(app::toEntryToneWav(std::string(2, '\0'), 48000, 1), "");  // no whole output sample
  EXPECT_EQ(app::toEntryToneWav(std::string(4, '\0'), 16000, 3), "");
  EXPECT_EQ(app::toEntryToneWav(std::string(4, '\0'), 7999, 1), "");
  // 320000 samples are exactly 20 seconds. One more is refused as a whole, not cut to the limit.
  EXPECT_EQ(app::toEntryToneWav(std::string(320000 * 2, '\0'), 16000, 1).size(), 640044u);
  EXPECT_EQ(app::toEntryToneWav(std::string(320001 * 2, '\0'), 16000, 1), "");
}

TEST(EntryTone, OnlyCanonicalPcmWavIsAccepted) {
  const std::string good = wav(1, 16000, std::string(100, '\x01'));
  ASSERT_TRUE(app::canonicalWavFormat(good));
  // Overwrites bytes of the valid file without changing its length, so each patched case breaks
  // one field and nothing else.
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string w = good;
    w.replace(at, bytes.size(), bytes);
    return w;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Byte strings with zeros are given their length, because a string built from a bare literal
  // would end at the first zero byte.
  const Case bad[] = {
      {"RIFF prefix only", "RIFF" + std::string(60, '\0')},
      {"RIFX", patched(0, "RIFX")},
      {"RIFF size wrong", patched(4, std::string("\x00\x00\x00\x00", 4))},
      {"not WAVE", patched(8, "AVI ")},
      {"fmt chunk of 18", patched(16, std::string("\x12\x00\x00\x00", 4))},
      {"format 3 (float)", patched(20, std::string("\x03\x00", 2))},
      {"three channels", patched(22, std::string("\x03\x00", 2))},
      {"rate 7999", wav(1, 7999, std::string(100, '\0'))},
      {"rate 192001", wav(1, 192001, std::string(100, '\0'))},
      {"byte rate wrong", patched(28, std::string("\x00\x00\x00\x00", 4))},
      {"8 bits", patched(34, std::string("\x08\x00", 2))},
      {"LIST chunk before data", patched(36, "LIST")},
      {"data size past the end", patched(40, std::string("\xFF\x00\x00\x00", 4))},
      {"trailing bytes", good + "xx"},
      {"half a stereo frame", wav(2, 16000, std::string(102, '\0'))},
      {"header alone", app::wavHeader(1, 16000, 0)},
      {"more than 20 seconds", wav(1, 8000, std::string(8000 * 2 * 20 + 2, '\0'))},
  };
  for (const Case& c : bad) EXPECT_FALSE(app::canonicalWavFormat(c.bytes)) << c.what;
  EXPECT_TRUE(app::canonicalWavFormat(wav(2, 192000, std::string(400, '\0'))));
  // The limit is time, not bytes: at 8 kHz 20 seconds are 320000 bytes, and the last bad case is
  // one sample longer.
  EXPECT_TRUE(app::canonicalWavFormat(wav(1, 8000, std::string(8000 * 2 * 20, '\0'))));
}

TEST(EntryTone, UploadFormAndPlayableTones) {
  const std::string mono16 = wav(1, 16000, std::string(200, '\x02'));
  // A tone that is already 16 kHz mono comes back byte for byte.
  EXPECT_EQ(app::entryToneForUpload(mono16), mono16);
  const std::string stereo = wav(2, 32000, std::string(400, '\0'));
  const std::string converted = app::entryToneForUpload(stereo);
  ASSERT_TRUE(app::canonicalWavFormat(converted));
  // 400 bytes are 100 stereo frames; from 32 kHz they become 50 mono samples, or 100 bytes.
  EXPECT_EQ(converted.size(), 44u + 100);
  EXPECT_EQ(app::entryToneForUpload("RIFF"), "");
  EXPECT_EQ(app::entryToneForUpload(std::string(mono16).replace(20, 2, std::string("\x03\x00", 2))), "");

  EXPECT_TRUE(app::isPlayableEntryTone(mono16));
  EXPECT_FALSE(app::isPlayableEntryTone("RIFF" + std::string(100, '\0')));
  EXPECT_FALSE(app::isPlayableEntryTone(app::wavHeader(1, 16000, 0)));
  // 640002 bytes are one sample over 20 seconds at 16 kHz.
  EXPECT_FALSE(app::isPlayableEntryTone(wav(1, 16000, std::string(640002, '\0'))));
}

TEST(EntryTone, AnnouncedTonesNeedALowerCaseIdAndAShortDeadline) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  // The time left must be above zero, and 8000 ms is still accepted. The id must be exactly 32
  // characters, so one fewer, one more, a capital or a "g" fails.
  struct Case {
    std::string id;
    double remaining;
    bool ok;
  };
  const Case cases[] = {
      {id, 1, true},
      {id, 8000, true},
      {id, 9000, false},
      {id, 0, false},
      {id, -5, false},
      {"0123456789ABCDEF0123456789abcdef", 500, false},
      {id.substr(1), 500, false},
      {id + "0", 500, false},
      {"0123456789abcdef0123456789abcdeg", 500, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::acceptEntryToneEvent(c.id, c.remaining), c.ok) << c.id << " " << c.remaining;
}

// Gives each test a folder named after it. Nothing removes the folder afterwards; the next run
// clears it.
struct ToneFolder : ::testing::Test {
  fs::path dir;
  std::u16string path;
  void SetUp() override {
    const char* root = std::getenv("IVRA_ARTIFACT_DIR");
    dir = fs::path(root ? root : fs::temp_directory_path().string()) /
          ("entry-tone-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an earlier run would upset the file counts and the check that no custom tone
    // exists yet.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = app::micEntryTonePath(app::utf8ToUtf16(dir.string()));
  }
  // Counts entries of the folder itself, directories included, without going into them.
  size_t filesIn(const fs::path& d) { return static_cast<size_t>(std::distance(fs::directory_iterator(d), {})); }
};

TEST_F(ToneFolder, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  EXPECT_FALSE(app::hasCustomMicEntryTone(path));
  const std::string first = wav(1, 16000, std::string(64, '\x01'));
  const std::string second = wav(1, 44100, std::string(8820, '\x02'));
  ASSERT_TRUE(app::saveMicEntryTone(path, first));
  ASSERT_TRUE(app::saveMicEntryTone(path, second));
  EXPECT_TRUE(app::hasCustomMicEntryTone(path));
  // The file keeps its 44100 Hz form; the upload below is what becomes 16 kHz.
  EXPECT_EQ(app::readMicEntryToneFile(path), second);
  EXPECT_EQ(filesIn(dir), 1u);
  const std::string upload = app::loadEntryToneForUpload(path);
  ASSERT_TRUE(app::canonicalWavFormat(upload));
  EXPECT_EQ(app::canonicalWavFormat(upload)->rate, 16000u);
  EXPECT_TRUE(app::removeMicEntryTone(path));
  EXPECT_FALSE(app::hasCustomMicEntryTone(path));
  EXPECT_TRUE(app::removeMicEntryTone(path));  // already absent
  EXPECT_EQ(app::loadEntryToneForUpload(path), "");
}

TEST_F(ToneFolder, AFailedSaveKeepsTheOldTone) {
  const std::string tone = wav(1, 16000, std::string(64, '\x01'));
  ASSERT_TRUE(app::saveMicEntryTone(path, tone));
  // A directory in the file's place cannot be replaced by a file.
  const std::u16string blocked = app::micEntryTonePath(app::utf8ToUtf16((dir / "sub").string()));
  fs::create_directories(dir / "sub" / "mic-entry.wav");
  EXPECT_FALSE(app::saveMicEntryTone(blocked, tone));
  // The one entry is the blocking directory, so the failed save left no temporary file behind.
  EXPECT_EQ(filesIn(dir / "sub"), 1u);
  EXPECT_FALSE(app::hasCustomMicEntryTone(blocked));
  EXPECT_EQ(app::readMicEntryToneFile(blocked), "");
  // A folder that does not exist.
  EXPECT_FALSE(app::saveMicEntryTone(app::micEntryTonePath(app::utf8ToUtf16((dir / "missing").string())), tone));
  EXPECT_EQ(app::readMicEntryToneFile(path), tone);
}

TEST_F(ToneFolder, FilesOutsideTheSizeLimitsOrNotCanonicalAreNotUploaded) {
  // 44 bytes are no more than a header, so the reader refuses the file by size. The unnamed stream
  // closes at the end of the statement, before the read.
  std::ofstream(fs::path(dir / "mic-entry.wav"), std::ios::binary) << std::string(44, 'R');
  EXPECT_EQ(app::readMicEntryToneFile(path), "");
  std::ofstream(fs::path(dir / "mic-entry.wav"), std::ios::binary) << "RIFF" << std::string(200, '\0');
  // 204 bytes pass the size limits, so the reader returns them and only the format check of the
  // upload refuses them.
  EXPECT_NE(app::readMicEntryToneFile(path), "");
  EXPECT_EQ(app::loadEntryToneForUpload(path), "");
}

}  // namespace
