// The animated emoji player: an emoji's looping video (a WebM of VP9 colour frames and VP9 alpha
// frames, 112 x 112) is decoded frame by frame from the byte ranges its frame index gives, without
// reading the container. Decoding moves forward from the last decoded frame; only a jump back or
// past the loop restarts from a key frame. A small cache keeps the most recently drawn players.
// Portable: the Win32 face draws the frames (emoji_player_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace app {

inline constexpr int kEmojiVideoSide = 112;
inline constexpr size_t kEmojiPlayerCacheSize = 24;

struct EmojiFrameRow {
  uint32_t time = 0;  // from the loop start, ms
  uint32_t colourOffset = 0, colourSize = 0;
  uint32_t alphaOffset = 0, alphaSize = 0;
  bool key = false;  // both streams can start decoding here
};

struct EmojiIndex {
  uint32_t loopMs = 0;
  std::vector<EmojiFrameRow> rows;
};

// The frame index "A:D<code>" of a video of webmSize bytes; false when it is not valid (version,
// size, row count 2..1000, first row a key frame at 0, times in order and below the loop, every
// range non-empty and inside the video).
bool parseEmojiIndex(const uint8_t* data, size_t size, uint64_t webmSize, EmojiIndex& out);

// The two VP9 decoders of a player. decode() takes one frame of each stream; render() writes the
// last decoded pair as 112 x 112 premultiplied BGRA.
class EmojiFrameDecoder {
 public:
  virtual ~EmojiFrameDecoder() = default;
  virtual bool decode(const uint8_t* colour, size_t colourSize, const uint8_t* alpha, size_t alphaSize) = 0;
  virtual void render(uint8_t* bgra) = 0;
  virtual void reset() = 0;
};

// libvpx's VP9 decoder, one thread, 8-bit 4:2:0 pictures of exactly 112 x 112 only.
std::unique_ptr<EmojiFrameDecoder> makeVp9EmojiDecoder();

// B, G, R scaled by the alpha picture's luma, which becomes the pixel's alpha.
void applyEmojiAlpha(uint8_t* bgra, const uint8_t* alphaY, int alphaStride, int width, int height);

class EmojiPlayer {
 public:
  // webm stays owned by the caller (the pack) and must outlive the player.
  EmojiPlayer(const uint8_t* webm, size_t webmSize, const uint8_t* index, size_t indexSize,
              std::unique_ptr<EmojiFrameDecoder> decoder);

  // The frame at t ms (looping), or null (no valid index, or a decode failed).
  const uint8_t* frameAt(uint64_t t);
  // The index row of the frame at t ms, -1 without a valid index; frameAt(t) gives that frame.
  int frameIndexAt(uint64_t t) const;
  uint32_t duration() const { return index_.loopMs; }
  int lastDecoded() const { return last_; }

 private:
  const uint8_t* webm_;
  EmojiIndex index_;
  std::unique_ptr<EmojiFrameDecoder> decoder_;
  std::vector<uint8_t> buffer_;
  int last_ = -1;
};

// Players by emoji code, most recently used first; at most kEmojiPlayerCacheSize.
class EmojiPlayerCache {
 public:
  using Loader = std::function<std::unique_ptr<EmojiPlayer>(int code)>;
  explicit EmojiPlayerCache(Loader loader) : loader_(std::move(loader)) {}
  EmojiPlayer& player(int code);
  size_t size() const { return players_.size(); }
  bool holds(int code) const;
  void clear() { players_.clear(); }

 private:
  Loader loader_;
  std::list<std::pair<int, std::unique_ptr<EmojiPlayer>>> players_;
};

}  // namespace app
