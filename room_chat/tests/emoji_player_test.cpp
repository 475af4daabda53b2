// The emoji player: frame index checks, stepping through frames, the cache, real VP9 decoding.
#include "room_chat/emoji_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace app {
namespace {

// Low byte first, whatever the machine's own byte order: 210 becomes D2 00 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An index of rows {time, key}; every frame's ranges are small and inside a 1000-byte video.
std::vector<uint8_t> makeIndex(uint32_t loop, const std::vector<std::pair<uint32_t, bool>>& rows) {
  // Lays out a 12-byte header (version, loop length, row count), then 24 bytes a row: time, colour
  // offset and size, alpha offset and size, key flag. Row r starts at 12 + 24 * r, so the fault
  // cases below reach the time of row 2 at 12 + 48.
  std::vector<uint8_t> out;
  put32(out, 1);
  put32(out, loop);
  put32(out, static_cast<uint32_t>(rows.size()));
  uint32_t i = 0;
  for (auto [time, key] : rows) {
    put32(out, time);
    // Colour offsets are 10 apart from 0, so the fake decoder can divide by 10 to get the frame
    // number back.
    put32(out, 10 * i);
    put32(out, 5);
    put32(out, 500 + 10 * i);
    put32(out, 5);
    put32(out, key ? 1 : 0);
    ++i;
  }
  return out;
}

void set32(std::vector<uint8_t>& data, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(EmojiIndex, AcceptsAValidIndexAndRefusesEachFault) {
  const std::vector<std::pair<uint32_t, bool>> rows = {{0, true}, {70, false}, {140, false}};
  EmojiIndex index;
  const std::vector<uint8_t> good = makeIndex(210, rows);
  ASSERT_TRUE(parseEmojiIndex(good.data(), good.size(), 1000, index));
  EXPECT_EQ(index.loopMs, 210u);
  ASSERT_EQ(index.rows.size(), 3u);
  EXPECT_EQ(index.rows[2].colourOffset, 20u);
  EXPECT_EQ(index.rows[2].alphaOffset, 520u);

  struct Case {
    const char* what;
    size_t at;  // byte to change (SIZE_MAX: drop the last byte)
    uint32_t value;
    uint64_t webmSize;
  };
  // Each entry breaks one rule. The alpha range 996 + 5 ends at 1001, one past the video;
  // 0xFFFFFFFE + 5 would wrap to 3 in 32 bits and look valid. The 520-byte case rewrites version 1
  // unchanged, so only the video size differs: the last alpha range runs from 520 to 525.
  const Case cases[] = {
      {"version 2", 0, 2, 1000},
      {"loop of 0", 4, 0, 1000},
      {"last time equal to the loop", 12 + 48, 210, 1000},
      {"first time not 0", 12, 5, 1000},
      {"first row not a key frame", 12 + 20, 0, 1000},
      {"times going back", 12 + 48, 60, 1000},
      {"empty colour frame", 12 + 8, 0, 1000},
      {"empty alpha frame", 12 + 16, 0, 1000},
      {"alpha range past the end", 12 + 12, 996, 1000},
      {"offset and size overflowing 32 bits", 12 + 4, 0xFFFFFFFEu, 1000},
      {"video smaller than a range", 0, 1, 520},
      {"entry one byte short", SIZE_MAX, 0, 1000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.at == SIZE_MAX) {
      bad.pop_back();
    } else {
      set32(bad, c.at, c.value);
    }
    EXPECT_FALSE(parseEmojiIndex(bad.data(), bad.size(), c.webmSize, index)) << c.what;
    // The first case finds index still holding 210 from the valid parse, so a refusal has to clear
    // the earlier result as well as return false.
    EXPECT_EQ(index.loopMs, 0u) << c.what;
  }
  for (uint32_t count : {1u, 1001u}) {
    // Rising times, a longer loop, a leading key frame and a large video satisfy the other rules,
    // which leaves the row count as the reason for refusal.
    std::vector<std::pair<uint32_t, bool>> many(count, {0, false});
    many[0].second = true;
    for (uint32_t i = 0; i < count; ++i) many[i].first = i;
    const std::vector<uint8_t> data = makeIndex(count + 1, many);
    EXPECT_FALSE(parseEmojiIndex(data.data(), data.size(), 1000000, index)) << count << " rows";
  }
}

// Records which frames (by colour offset / 10) were decoded and the resets.
class FakeDecoder final : public EmojiFrameDecoder {
 public:
  explicit FakeDecoder(std::vector<int>& log, int failAt = -1) : log_(log), failAt_(failAt) {}
  bool decode(const uint8_t* colour, size_t, const uint8_t*, size_t) override {
    // base must point at the video the player was given, or this difference means nothing; the
    // tests set it before they ask for a frame.
    const int frame = static_cast<int>(colour - base) / 10;
    log_.push_back(frame);
    current_ = frame;
    return frame != failAt_;
  }
  // Only the first byte is written, so frameAt(t)[0] tells which frame was rendered.
  void render(uint8_t* bgra) override { bgra[0] = static_cast<uint8_t>(current_); }
  // A reset is logged as -1, so {-1, 2, 3} reads as a reset, then frames 2 and 3.
  void reset() override { log_.push_back(-1); }
  static inline const uint8_t* base = nullptr;

 private:
  std::vector<int>& log_;
  int failAt_;
  int current_ = -1;
};

TEST(EmojiPlayer, DecodesForwardAndRestartsFromTheKeyFrameBeforeTheTarget) {
  static uint8_t video[1000];
  FakeDecoder::base = video;
  const auto index = makeIndex(400, {{0, true}, {100, false}, {200, true}, {300, false}});
  std::vector<int> log;
  EmojiPlayer player(video, sizeof video, index.data(), index.size(), std::make_unique<FakeDecoder>(log));

  ASSERT_NE(player.frameAt(0), nullptr);
  EXPECT_EQ(log, (std::vector<int>{-1, 0}));
  log.clear();
  EXPECT_EQ(player.frameAt(150)[0], 1);  // one new frame only
  EXPECT_EQ(log, (std::vector<int>{1}));
  log.clear();
  player.frameAt(199);  // same frame: nothing decoded
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(player.frameAt(350)[0], 3);  // past a key frame: decoding starts there
  EXPECT_EQ(log, (std::vector<int>{-1, 2, 3}));
  log.clear();
  EXPECT_EQ(player.frameAt(400)[0], 0);  // one loop later: the first frame again
  EXPECT_EQ(log, (std::vector<int>{-1, 0}));
  log.clear();
  player.frameAt(150);  // forward from 0 up to the next key frame: no reset
  EXPECT_EQ(log, (std::vector<int>{1}));
  log.clear();
  EXPECT_EQ(player.frameAt(250)[0], 2);  // back: from key frame 2 only
  EXPECT_EQ(log, (std::vector<int>{-1, 2}));
}

TEST(EmojiPlayer, AFailedDecodeDrawsNothingAndStartsAgainAtTheKeyFrame) {
  static uint8_t video[1000];
  FakeDecoder::base = video;
  const auto index = makeIndex(300, {{0, true}, {100, false}, {200, false}});
  std::vector<int> log;
  EmojiPlayer player(video, sizeof video, index.data(), index.size(), std::make_unique<FakeDecoder>(log, 1));
  EXPECT_EQ(player.frameAt(150), nullptr);
  // Frame 0 was decoded before frame 1 failed, yet the position is dropped: the request at 50
  // below resets and decodes frame 0 again.
  EXPECT_EQ(player.lastDecoded(), -1);
  log.clear();
  EXPECT_NE(player.frameAt(50), nullptr);
  EXPECT_EQ(log, (std::vector<int>{-1, 0}));

  EmojiPlayer invalid(video, sizeof video, index.data(), index.size() - 1, std::make_unique<FakeDecoder>(log));
  EXPECT_EQ(invalid.duration(), 0u);
  EXPECT_EQ(invalid.frameAt(0), nullptr);
}

TEST(EmojiPlayerCache, KeepsTheMostRecentTwentyFour) {
  std::vector<int> loads;
  // The loader returns null, yet such an entry still counts toward the 24 and can be evicted;
  // loads shows when the cache had to ask for a code.
  EmojiPlayerCache cache([&loads](int code) {
    loads.push_back(code);
    return std::unique_ptr<EmojiPlayer>();
  });
  for (int code = 1; code <= 24; ++code) cache.player(code);
  cache.player(1);  // used again: now the most recent
  cache.player(25);
  EXPECT_EQ(cache.size(), 24u);
  EXPECT_TRUE(cache.holds(1));
  EXPECT_FALSE(cache.holds(2));  // the least recently used went
  for (int code = 26; code <= 49; ++code) cache.player(code);
  EXPECT_FALSE(cache.holds(1));
  cache.player(1);  // loaded again
  // Two loads: the first use and the one after eviction. The second use of code 1, while it was
  // still held, must not add a third.
  EXPECT_EQ(std::count(loads.begin(), loads.end(), 1), 2);
  EXPECT_EQ(cache.player(1).frameAt(0), nullptr);  // no video: draws nothing
}

// A file that can't be opened yields an empty string, which the emptiness checks on the first two
// reads below turn into a test failure.
std::string readFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(EmojiPlayer, DecodesTheBuiltVideosWithTransparentCornersAndAnOpaqueCentre) {
  const std::string webm = readFile("emoji-fixture/E19.webm");
  const std::string index = readFile("emoji-fixture/D19.idx");
  ASSERT_FALSE(webm.empty());
  ASSERT_FALSE(index.empty());
  EmojiPlayer player(reinterpret_cast<const uint8_t*>(webm.data()), webm.size(),
                     reinterpret_cast<const uint8_t*>(index.data()), index.size(), makeVp9EmojiDecoder());
  ASSERT_GT(player.duration(), 0u);
  // Lands 10 ms into the fourth pass to exercise wrapping; widening before the multiplication
  // keeps a long duration from overflowing 32 bits.
  const uint64_t loops = uint64_t{player.duration()} * 3 + 10;
  for (uint64_t t : {uint64_t{0}, uint64_t{300}, uint64_t{900}, uint64_t{100}, loops}) {
    const uint8_t* frame = player.frameAt(t);
    ASSERT_NE(frame, nullptr) << t;
    const uint8_t* corner = frame;
    // Four bytes a pixel with alpha last, so this is pixel (56, 56). The limits 5 and 245 below
    // leave room for small compression losses.
    const uint8_t* centre = frame + (56 * kEmojiVideoSide + 56) * 4;
    EXPECT_LT(corner[3], 5) << t;
    EXPECT_GT(centre[3], 245) << t;
    for (int c = 0; c < 3; ++c) EXPECT_LE(corner[c], corner[3]) << "premultiplied at " << t;
  }
  // A frame of the other video's bytes is not a valid picture for this decoder's stream.
  const std::string other = readFile("emoji-fixture/E20.webm");
  EmojiPlayer broken(reinterpret_cast<const uint8_t*>(other.data()), other.size(),
                     reinterpret_cast<const uint8_t*>(index.data()), index.size(), makeVp9EmojiDecoder());
  if (broken.duration() > 0) broken.frameAt(500);  // must not crash, whatever it decodes
}

TEST(EmojiAlpha, ScalesColourByAlphaWithRounding) {
  uint8_t px[8] = {200, 100, 255, 0, 200, 100, 255, 0};
  const uint8_t alpha[2] = {128, 0};
  applyEmojiAlpha(px, alpha, 2, 2, 1);
  // 200 * 128 / 255 is about 100.4, and adding 127 before the division rounds it to 100.
  EXPECT_EQ(px[0], (200 * 128 + 127) / 255);
  EXPECT_EQ(px[2], 128);
  EXPECT_EQ(px[3], 128);
  EXPECT_EQ(px[4] | px[5] | px[6] | px[7], 0);
}

}  // namespace
}  // namespace app
