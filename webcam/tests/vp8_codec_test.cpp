/*
 * Checks the camera's VP8 encoder and decoder against each other in memory. Drawn I420 test
 * pictures go through Vp8Encoder straight into Vp8Decoder, and the decoded BGRA is compared with a
 * direct conversion of the same source. Vp8Encoder is opened with a bitrate alone, so the size
 * limit test makes its key frames with libvpx itself. Each test builds its own codec objects, and
 * both kinds refuse work until init has succeeded.
 */
#include "webcam/vp8_codec.h"

#include <gtest/gtest.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <vector>

#include "webcam/frame_convert.h"
#include "webcam/test_frames.h"

namespace cam {
namespace {

std::vector<uint8_t> pattern(uint32_t frame) {
  std::vector<uint8_t> v(kPicSize);
  drawTestPattern(v.data(), kPicWidth, kPicHeight, frame);
  return v;
}

// One key frame of any size straight from libvpx, for the decoder's size limits.
std::vector<uint8_t> keyFrameOfSize(unsigned w, unsigned h) {
  vpx_codec_enc_cfg_t cfg;
  EXPECT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
  cfg.g_w = w;
  cfg.g_h = h;
  cfg.g_threads = 1;
  vpx_codec_ctx_t ctx;
  EXPECT_EQ(vpx_codec_enc_init(&ctx, vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
  // 16 is the fast end of libvpx's VP8 speed range. It keeps the 4096x4096 case short, and quality
  // does not matter here.
  vpx_codec_control(&ctx, VP8E_SET_CPUUSED, 16);
  vpx_image_t* img = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, w, h, 1);
  for (int p = 0; p < 3; ++p) {
    // Chroma sizes round up, so a width of 4097 needs 2049 chroma columns. Rows are addressed
    // through the stride because libvpx may pad them.
    const unsigned ph = p ? (h + 1) / 2 : h;
    for (unsigned r = 0; r < ph; ++r)
      std::fill_n(img->planes[p] + r * img->stride[p], p ? (w + 1) / 2 : w, static_cast<uint8_t>(p ? 128 : 90));
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(vpx_codec_encode(&ctx, img, 0, 1, VPX_EFLAG_FORCE_KF, VPX_DL_REALTIME), VPX_CODEC_OK);
  vpx_codec_iter_t it = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&ctx, &it))
    if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) {
      // The packet data belongs to the encoder, so it is copied before the context is destroyed.
      const auto* b = static_cast<const uint8_t*>(pkt->data.frame.buf);
      out.insert(out.end(), b, b + pkt->data.frame.sz);
    }
  vpx_img_free(img);
  vpx_codec_destroy(&ctx);
  return out;
}

TEST(Vp8Codec, EncodeBeforeInitFailsAndLeavesTheOutput) {
  Vp8Encoder enc;
  std::vector<uint8_t> out = {1, 2, 3};
  bool key = true;
  const auto pic = pattern(0);
  EXPECT_FALSE(enc.encode(pic.data(), false, 0, out, key));
  // A refused encode must not clear or resize the caller's buffer.
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  Vp8Decoder dec;
  Picture p;
  EXPECT_FALSE(dec.decode(out.data(), out.size(), p));
}

// 90 frames at 15 fps: key frame rules, rate and round-trip quality.
TEST(Vp8Codec, RoundTripKeepsThePicture) {
  Vp8Encoder enc;
  Vp8Decoder dec;
  ASSERT_TRUE(enc.init(350));
  ASSERT_TRUE(dec.init());
  size_t total = 0;
  double minPsnr = 99;
  for (uint32_t i = 0; i < 90; ++i) {
    const auto pic = pattern(i);
    std::vector<uint8_t> frame;
    bool key = false;
    const bool force = i == 45;
    ASSERT_TRUE(enc.encode(pic.data(), force, i * 66, frame, key)) << i;
    if (i == 0 || force) {
      EXPECT_TRUE(key) << "frame " << i << ": the first and forced frames are key frames";
    }
    if (i == 1) {
      EXPECT_FALSE(key);
    }
    // In VP8 the lowest bit of the first byte is 0 for a key frame.
    EXPECT_EQ(key, (frame[0] & 1) == 0) << "the flag follows the frame header, frame " << i;
    total += frame.size();
    Picture out;
    ASSERT_TRUE(dec.decode(frame.data(), frame.size(), out)) << i;
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 240);
    ASSERT_EQ(out.pixels.size(), 320u * 240 * 4);
    std::vector<uint8_t> ref(320 * 240 * 4);
    i420ToBgra(pic.data(), 320, pic.data() + kUOffset, 160, pic.data() + kVOffset, 160, 320, 240, ref.data(), 1280);
    // Quality counts from the fifth frame on, once rate control has had a few frames to settle.
    if (i > 3) minPsnr = std::min(minPsnr, psnrBytes(ref.data(), out.pixels.data(), ref.size()));
  }
  EXPECT_GT(minPsnr, 28.0);
  // Bytes to kbit/s at 15 fps: 262500 bytes over 90 frames would be exactly 350. The limit leaves
  // room up to 560.
  const double kbps = total * 8.0 * 15 / 90 / 1000;
  EXPECT_LT(kbps, 350 * 1.6);
  // Reopening gives a fresh stream that starts with a key frame again.
  ASSERT_TRUE(enc.init(350));
  std::vector<uint8_t> frame;
  bool key = false;
  const auto pic = pattern(3);
  ASSERT_TRUE(enc.encode(pic.data(), false, 0, frame, key));
  EXPECT_TRUE(key);
}

TEST(Vp8Codec, DecoderRejectsGarbageAndStaysUsable) {
  Vp8Decoder dec;
  ASSERT_TRUE(dec.init());
  // Bit 0 of 0xA5 is set, so this reads as an inter frame with no key frame before it.
  std::vector<uint8_t> junk(200, 0xA5);
  Picture p;
  EXPECT_FALSE(dec.decode(junk.data(), junk.size(), p));
  EXPECT_FALSE(dec.decode(junk.data(), 0, p));
  Vp8Encoder enc;
  ASSERT_TRUE(enc.init(350));
  std::vector<uint8_t> frame;
  bool key;
  const auto pic = pattern(0);
  ASSERT_TRUE(enc.encode(pic.data(), true, 0, frame, key));
  EXPECT_TRUE(dec.decode(frame.data(), frame.size(), p));
}

// The limit applies to each side separately: 4096 is accepted and 4097 is refused, whether it is
// the width or the height.
TEST(Vp8Codec, DecodedSizeLimit) {
  struct Case {
    unsigned w, h;
    bool ok;
  } cases[] = {{4097, 16, false}, {16, 4097, false}, {4096, 16, true}, {4096, 4096, true}};
  for (const Case& c : cases) {
    const auto frame = keyFrameOfSize(c.w, c.h);
    ASSERT_FALSE(frame.empty());
    Vp8Decoder dec;
    ASSERT_TRUE(dec.init());
    Picture p;
    EXPECT_EQ(dec.decode(frame.data(), frame.size(), p), c.ok) << c.w << "x" << c.h;
    if (c.ok) {
      EXPECT_EQ(p.width, static_cast<int>(c.w));
      EXPECT_EQ(p.pixels.size(), size_t{c.w} * c.h * 4);
    }
  }
}

}  // namespace
}  // namespace cam
