/*
 * Wraps libvpx's VP8 encoder and decoder, one context each, behind an open or closed state. init
 * has to succeed before encode or decode does anything but return false, and calling it again
 * destroys the old context first. Encoding lends the caller's I420 buffer to libvpx and gathers
 * the compressed packets into one vector; decoding feeds in one compressed frame and converts the
 * resulting planes to BGRA. The open and ready flags decide whether a context is destroyed, so
 * they are set only after libvpx has accepted it.
 */
#include "webcam/vp8_codec.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

#include "webcam/frame_convert.h"

namespace cam {

struct Vp8Encoder::State {
  vpx_codec_ctx_t ctx{};
  vpx_codec_enc_cfg_t cfg{};
  bool open = false;
  int fps = 15;
  int width = 0;
  int height = 0;
};

Vp8Encoder::Vp8Encoder() : s_(std::make_unique<State>()) {}
Vp8Encoder::~Vp8Encoder() { close(); }

bool Vp8Encoder::isOpen() const { return s_->open; }

void Vp8Encoder::close() {
  if (s_->open) vpx_codec_destroy(&s_->ctx);
  s_->ctx = {};
  s_->open = false;
  s_->width = s_->height = 0;
}

bool Vp8Encoder::init(int kbps) {
  close();
  vpx_codec_enc_cfg_t& c = s_->cfg;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &c, 0) != VPX_CODEC_OK) return false;
  c.g_threads = 1;
  c.g_w = kPicWidth;
  c.g_h = kPicHeight;
  // Makes one tick a millisecond, the unit of the pts and duration that encode passes.
  c.g_timebase.num = 1;
  c.g_timebase.den = 1000;
  c.g_error_resilient = 0;
  c.g_pass = VPX_RC_ONE_PASS;
  // Without lookahead a picture is compressed in the encode call that brings it, not held back for
  // later ones.
  c.g_lag_in_frames = 0;
  c.rc_dropframe_thresh = 0;
  c.rc_end_usage = VPX_CBR;
  // A negative rate cast to unsigned would become huge, so zero and below turn into 1 kbit/s.
  c.rc_target_bitrate = static_cast<unsigned>(std::max(kbps, 1));
  c.rc_min_quantizer = 3;
  c.rc_max_quantizer = 50;
  c.rc_undershoot_pct = 90;
  c.rc_overshoot_pct = 15;
  c.rc_buf_sz = 1000;
  c.rc_buf_initial_sz = 600;
  c.rc_buf_optimal_sz = 600;
  c.kf_mode = VPX_KF_AUTO;
  c.kf_min_dist = 0;
  c.kf_max_dist = 150;
  if (vpx_codec_enc_init(&s_->ctx, vpx_codec_vp8_cx(), &c, 0) != VPX_CODEC_OK) {
    s_->ctx = {};
    return false;
  }
  vpx_codec_control(&s_->ctx, VP8E_SET_CPUUSED, -6);
  vpx_codec_control(&s_->ctx, VP8E_SET_TOKEN_PARTITIONS, 0);
  vpx_codec_control(&s_->ctx, VP8E_SET_NOISE_SENSITIVITY, 0);
  vpx_codec_control(&s_->ctx, VP8E_SET_STATIC_THRESHOLD, 0);
  s_->open = true;
  s_->width = kPicWidth;
  s_->height = kPicHeight;
  return true;
}

bool Vp8Encoder::encode(const uint8_t* i420, bool forceKeyFrame, int64_t ptsMs, std::vector<uint8_t>& out,
                        bool& keyFrame) {
  if (!s_->open || !i420) return false;
  vpx_image_t img;
  // Align 1 means rows without padding, so at 320 x 240 the buffer must hold 320 * 240 * 3 / 2 =
  // 115200 bytes. The pixels are not copied.
  if (!vpx_img_wrap(&img, VPX_IMG_FMT_I420, static_cast<unsigned>(s_->width), static_cast<unsigned>(s_->height), 1,
                    const_cast<uint8_t*>(i420)))
    return false;
  // 15 fps gives 1000 / 15 = 66 ticks; the max keeps the divisor above zero.
  const unsigned long duration = static_cast<unsigned long>(1000 / std::max(s_->fps, 1));
  const vpx_enc_frame_flags_t flags = forceKeyFrame ? VPX_EFLAG_FORCE_KF : 0;
  if (vpx_codec_encode(&s_->ctx, &img, ptsMs, duration, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) return false;
  // Cleared only after libvpx accepted the picture, so the failures above leave out and keyFrame
  // as they were.
  out.clear();
  keyFrame = false;
  vpx_codec_iter_t it = nullptr;
  while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&s_->ctx, &it)) {
    if (p->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const auto* b = static_cast<const uint8_t*>(p->data.frame.buf);
    out.insert(out.end(), b, b + p->data.frame.sz);
    if (p->data.frame.flags & VPX_FRAME_IS_KEY) keyFrame = true;
  }
  return !out.empty();
}

struct Vp8Decoder::State {
  vpx_codec_ctx_t ctx{};
  bool ready = false;
};

Vp8Decoder::Vp8Decoder() : s_(std::make_unique<State>()) {}
Vp8Decoder::~Vp8Decoder() { close(); }

void Vp8Decoder::close() {
  if (s_->ready) vpx_codec_destroy(&s_->ctx);
  s_->ctx = {};
  s_->ready = false;
}

bool Vp8Decoder::init() {
  close();
  vpx_codec_dec_cfg_t cfg{};
  cfg.threads = 1;
  if (vpx_codec_dec_init(&s_->ctx, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK) {
    s_->ctx = {};
    return false;
  }
  s_->ready = true;
  return true;
}

bool Vp8Decoder::decode(const uint8_t* data, size_t size, Picture& out) {
  // libvpx takes a 32-bit length: without the limit a size of 4294967296 would be cast to 0.
  if (!s_->ready || !data || size == 0 || size > 0xFFFFFFFFu) return false;
  if (vpx_codec_decode(&s_->ctx, data, static_cast<unsigned>(size), nullptr, 0) != VPX_CODEC_OK) return false;
  vpx_codec_iter_t it = nullptr;
  vpx_image_t* img = vpx_codec_get_frame(&s_->ctx, &it);
  // Accepted data need not yield a picture, hence the null check. out is untouched on every false
  // return.
  if (!img || img->fmt != VPX_IMG_FMT_I420 || img->d_w == 0 || img->d_h == 0) return false;
  if (img->d_w > static_cast<unsigned>(kMaxDecodedSide) || img->d_h > static_cast<unsigned>(kMaxDecodedSide))
    return false;
  out.width = static_cast<int32_t>(img->d_w);
  out.height = static_cast<int32_t>(img->d_h);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  i420ToBgra(img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], img->planes[VPX_PLANE_U], img->stride[VPX_PLANE_U],
             img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], out.width, out.height, out.pixels.data(),
             out.width * 4);
  return true;
}

}  // namespace cam
