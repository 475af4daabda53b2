// The animated emoji player: frame index, stepping through the frames, the VP9 decoders, the cache.
#include "room_chat/emoji_player.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cstring>

#include "webcam/frame_convert.h"

namespace app {

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
// pass. An empty range is refused as well.
bool rangeInside(uint32_t offset, uint32_t size, uint64_t total) {
  return size != 0 && static_cast<uint64_t>(offset) + size <= total;
}

// One libvpx context, opened by the first decode and kept open between frames, because a frame
// that is not a key frame is built from the ones before it. The picture handed out belongs to the
// context: it is good only until the next decode or reset.
class Vp9Stream {
 public:
  ~Vp9Stream() { reset(); }
  // The picture of one frame, or null when it is not an 8-bit 4:2:0 picture of 112 x 112.
  const vpx_image_t* decode(const uint8_t* data, size_t size) {
    if (!ready_) {
      vpx_codec_dec_cfg_t cfg{};
      cfg.threads = 1;
      cfg.w = kEmojiVideoSide;
      cfg.h = kEmojiVideoSide;
      if (vpx_codec_dec_init(&ctx_, vpx_codec_vp9_dx(), &cfg, 0) != VPX_CODEC_OK) return nullptr;
      ready_ = true;
    }
    if (vpx_codec_decode(&ctx_, data, static_cast<unsigned>(size), nullptr, 0) != VPX_CODEC_OK) return nullptr;
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t* img = vpx_codec_get_frame(&ctx_, &iter);
    if (!img || img->fmt != VPX_IMG_FMT_I420 || img->bit_depth != 8 || img->d_w != kEmojiVideoSide ||
        img->d_h != kEmojiVideoSide)
      return nullptr;
    return img;
  }
  void reset() {
    // The reference frames go with the context, so the next frame given to this stream has to be a
    // key frame.
    if (ready_) vpx_codec_destroy(&ctx_);
    ready_ = false;
  }

 private:
  vpx_codec_ctx_t ctx_{};
  bool ready_ = false;
};

class Vp9EmojiDecoder final : public EmojiFrameDecoder {
 public:
  bool decode(const uint8_t* colour, size_t colourSize, const uint8_t* alpha, size_t alphaSize) override {
    colourImg_ = colour_.decode(colour, colourSize);
    // When colour fails, alpha is not fed, which can leave the streams one frame apart. The player
    // therefore resets both after any failure.
    alphaImg_ = colourImg_ ? alpha_.decode(alpha, alphaSize) : nullptr;
    return colourImg_ && alphaImg_;
  }
  void render(uint8_t* bgra) override {
    if (!colourImg_ || !alphaImg_) return;
    const vpx_image_t& c = *colourImg_;
    cam::i420ToBgra(c.planes[0], c.stride[0], c.planes[1], c.stride[1], c.planes[2], c.stride[2], kEmojiVideoSide,
                    kEmojiVideoSide, bgra, kEmojiVideoSide * 4);
    applyEmojiAlpha(bgra, alphaImg_->planes[0], alphaImg_->stride[0], kEmojiVideoSide, kEmojiVideoSide);
  }
  void reset() override {
    colour_.reset();
    alpha_.reset();
    // The pictures lived in the contexts just destroyed. With null pointers, render() returns
    // without touching the buffer.
    colourImg_ = alphaImg_ = nullptr;
  }

 private:
  Vp9Stream colour_, alpha_;
  const vpx_image_t* colourImg_ = nullptr;
  const vpx_image_t* alphaImg_ = nullptr;
};

}  // namespace

// The layout is three little-endian words (version, loop length, row count) and then 24 bytes a
// row, so 2 rows need exactly 12 + 48 = 60 bytes. out is emptied first and filled only after the
// last test, so a failure leaves loopMs 0.
bool parseEmojiIndex(const uint8_t* data, size_t size, uint64_t webmSize, EmojiIndex& out) {
  out = {};
  if (!data || size < 12) return false;
  const uint32_t version = le32(data), loop = le32(data + 4), count = le32(data + 8);
  if (version != 1 || loop == 0 || count < 2 || count > 1000) return false;
  if (static_cast<uint64_t>(size) != 12 + 24 * static_cast<uint64_t>(count)) return false;
  std::vector<EmojiFrameRow> rows(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + 12 + 24 * static_cast<size_t>(i);
    EmojiFrameRow& r = rows[i];
    r = {le32(p), le32(p + 4), le32(p + 8), le32(p + 12), le32(p + 16), le32(p + 20) != 0};
    // A first row that is a key frame at time 0 is what lets frameIndexAt() find a row for every
    // position and frameAt() end its search for a key frame. Equal times are accepted; the later
    // row is then the one found.
    if (i == 0 ? (r.time != 0 || !r.key) : r.time < rows[i - 1].time) return false;
    if (!rangeInside(r.colourOffset, r.colourSize, webmSize) || !rangeInside(r.alphaOffset, r.alphaSize, webmSize))
      return false;
  }
  if (rows.back().time >= loop) return false;
  out.loopMs = loop;
  out.rows = std::move(rows);
  return true;
}

void applyEmojiAlpha(uint8_t* bgra, const uint8_t* alphaY, int alphaStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* px = bgra + static_cast<size_t>(y) * width * 4;
    const uint8_t* a = alphaY + static_cast<size_t>(y) * alphaStride;
    for (int x = 0; x < width; ++x, px += 4) {
      const unsigned alpha = a[x];
      // Adding 127 rounds to the nearest value: 201 at alpha 128 gives 25855 / 255 = 101, where
      // plain division would give 100. Alpha 255 leaves the colour as it is.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * alpha + 127) / 255);
      px[3] = static_cast<uint8_t>(alpha);
    }
  }
}

std::unique_ptr<EmojiFrameDecoder> makeVp9EmojiDecoder() { return std::make_unique<Vp9EmojiDecoder>(); }

EmojiPlayer::EmojiPlayer(const uint8_t* webm, size_t webmSize, const uint8_t* index, size_t indexSize,
                         std::unique_ptr<EmojiFrameDecoder> decoder)
    : webm_(webm), decoder_(std::move(decoder)) {
  // A player that cannot work gets an empty index. frameIndexAt() then returns -1 and frameAt()
  // stops before it uses the video or the decoder, either of which may be null.
  if (!webm_ || !decoder_ || !parseEmojiIndex(index, indexSize, webmSize, index_)) index_ = {};
}

int EmojiPlayer::frameIndexAt(uint64_t t) const {
  if (index_.loopMs == 0) return -1;
  const uint32_t position = static_cast<uint32_t>(t % index_.loopMs);
  const auto& rows = index_.rows;
  // Finds the first row that starts after the position and steps back one. With rows at 0, 40 and
  // 80 and a loop of 120, t = 130 is position 10 and gives row 0, while t = 40 gives row 1.
  return static_cast<int>(std::upper_bound(rows.begin(), rows.end(), position,
                                           [](uint32_t p, const EmojiFrameRow& r) { return p < r.time; }) -
                          rows.begin()) -
         1;
}

const uint8_t* EmojiPlayer::frameAt(uint64_t t) {
  const int target = frameIndexAt(t);
  if (target < 0) return nullptr;
  const auto& rows = index_.rows;
  // last_ equals the target on entry only if the previous call decoded and rendered it, so the
  // buffer already holds this frame.
  if (target == last_) return buffer_.data();
  int key = target;
  while (key > 0 && !rows[key].key) --key;
  // Restarts when the last decoded row lies before the nearest key frame or after the target. With
  // key frames at 0 and 30 and row 5 decoded, row 8 just continues with 6 to 8, row 35 restarts at
  // 30, and row 3 restarts at 0.
  if (last_ < key || last_ > target) {
    decoder_->reset();
    last_ = key - 1;
  }
  for (int r = last_ + 1; r <= target; ++r) {
    const EmojiFrameRow& row = rows[r];
    if (!decoder_->decode(webm_ + row.colourOffset, row.colourSize, webm_ + row.alphaOffset, row.alphaSize)) {
      decoder_->reset();
      // Forgetting the position makes the next call start again from a key frame instead of
      // building on a broken reference.
      last_ = -1;
      return nullptr;
    }
    last_ = r;
  }
  // Rows passed on the way are decoded only as references; just the target is converted. The
  // returned pointer is into this buffer, so a later call for another frame overwrites it.
  buffer_.resize(static_cast<size_t>(kEmojiVideoSide) * kEmojiVideoSide * 4);
  decoder_->render(buffer_.data());
  return buffer_.data();
}

// The reference holds until the player is evicted by later calls or the cache is cleared. Moving a
// player to the front relinks its list node and leaves the player itself in place.
EmojiPlayer& EmojiPlayerCache::player(int code) {
  auto it = std::find_if(players_.begin(), players_.end(), [code](const auto& p) { return p.first == code; });
  if (it != players_.end()) {
    if (it != players_.begin()) players_.splice(players_.begin(), players_, it);
    return *players_.front().second;
  }
  if (players_.size() >= kEmojiPlayerCacheSize) players_.pop_back();
  std::unique_ptr<EmojiPlayer> p = loader_ ? loader_(code) : nullptr;
  // A failed load is cached as a player without an index, so the loader is not asked again on
  // every draw while the entry stays.
  if (!p) p = std::make_unique<EmojiPlayer>(nullptr, 0, nullptr, 0, nullptr);
  players_.emplace_front(code, std::move(p));
  return *players_.front().second;
}

bool EmojiPlayerCache::holds(int code) const {
  return std::any_of(players_.begin(), players_.end(), [code](const auto& p) { return p.first == code; });
}

}  // namespace app
