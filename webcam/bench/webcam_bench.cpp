// Camera path costs: NV12 1280 x 720 -> 320 x 240 I420 crop-and-scale against swscale's bilinear
// scaler on the same frames (time ratio ours / swscale printed), VP8 encode and decode of one
// 320 x 240 frame at 350 kbit/s, and depacketizer throughput in packets per second.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "webcam/frame_convert.h"
#include "webcam/test_frames.h"
#include "webcam/vid_selftest.h"
#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 8;

// A few different NV12 camera frames, cycled so that caches see moving content.
const std::vector<cam::TestFrame>& nv12Frames() {
  static std::vector<cam::TestFrame> frames = [] {
    std::vector<cam::TestFrame> v(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      std::vector<uint8_t> i420(static_cast<size_t>(kW) * kH * 3 / 2);
      cam::drawTestPattern(i420.data(), kW, kH, static_cast<uint32_t>(i * 7));
      cam::makeTestFrame(v[i], cam::kNv12, i420.data(), kW, kH);
    }
    return v;
  }();
  return frames;
}

void ScaleOurs(benchmark::State& state) {
  const auto& frames = nv12Frames();
  std::vector<uint8_t> out(cam::kPicSize);
  size_t k = 0;
  for (auto _ : state) {
    cam::scaleCropToQvga(frames[k++ % kFrames].frame, out.data(), false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(ScaleOurs)->Unit(benchmark::kMillisecond);

// The same 4:3 centre crop (960 x 720 from x = 160) scaled by swscale.
void ScaleSwscale(benchmark::State& state) {
  const auto& frames = nv12Frames();
  const int cropX = 160, cropW = 960;
  SwsContext* ctx =
      sws_getContext(cropW, kH, AV_PIX_FMT_NV12, 320, 240, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<uint8_t> out(cam::kPicSize);
  uint8_t* dst[4] = {out.data(), out.data() + cam::kUOffset, out.data() + cam::kVOffset, nullptr};
  const int dstStride[4] = {320, 160, 160, 0};
  size_t k = 0;
  for (auto _ : state) {
    const cam::SourceFrame& f = frames[k++ % kFrames].frame;
    const uint8_t* src[4] = {f.data + cropX, f.data + static_cast<size_t>(f.stride) * kH + cropX, nullptr, nullptr};
    const int srcStride[4] = {f.stride, f.stride, 0, 0};
    sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(ctx);
}
BENCHMARK(ScaleSwscale)->Unit(benchmark::kMillisecond);

std::vector<std::vector<uint8_t>> pictures(int n) {
  std::vector<std::vector<uint8_t>> v(n, std::vector<uint8_t>(cam::kPicSize));
  for (int i = 0; i < n; ++i) cam::drawTestPattern(v[i].data(), 320, 240, static_cast<uint32_t>(i));
  return v;
}

void Vp8Encode(benchmark::State& state) {
  const auto pics = pictures(90);
  cam::Vp8Encoder enc;
  enc.init(350);
  std::vector<uint8_t> out;
  bool key = false;
  int64_t i = 0;
  for (auto _ : state) {
    enc.encode(pics[i % 90].data(), i % 90 == 0, i * 66, out, key);
    ++i;
  }
}
BENCHMARK(Vp8Encode)->Unit(benchmark::kMillisecond);

void Vp8Decode(benchmark::State& state) {
  const auto pics = pictures(90);
  cam::Vp8Encoder enc;
  enc.init(350);
  std::vector<std::vector<uint8_t>> frames(90);
  bool key = false;
  for (int i = 0; i < 90; ++i) enc.encode(pics[i].data(), i == 0, i * 66, frames[i], key);
  cam::Vp8Decoder dec;
  dec.init();
  cam::Picture pic;
  size_t i = 0;
  for (auto _ : state) {
    dec.decode(frames[i % 90].data(), frames[i % 90].size(), pic);
    ++i;
  }
}
BENCHMARK(Vp8Decode)->Unit(benchmark::kMillisecond);

// 600 frames of 1 to 4 packets, pushed in order on a steady clock.
void Depacketize(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> packets;
  uint16_t seq = 1, pid = 0;
  for (int i = 0; i < 600; ++i) {
    std::vector<uint8_t> frame(600 + (i * 373) % 3500, 0x55);
    frame[0] = i % 100 == 0 ? 0x10 : 0x11;
    for (auto& p : app::vidPacketizeFrame(frame, static_cast<uint32_t>(i) * 6000, seq, pid))
      packets.push_back(std::move(p));
  }
  for (auto _ : state) {
    cam::Vp8Depacketizer d;
    cam::Vp8RtpResult r;
    uint64_t t = 1;
    for (const auto& p : packets) {
      r.clear();
      d.push(p.data(), p.size(), t++, r);
    }
    benchmark::DoNotOptimize(r.frames.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packets.size()));
}
BENCHMARK(Depacketize);

// The console table, then the figures against their goals.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      ms_[r.benchmark_name()] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double ours = ms_["ScaleOurs"], theirs = ms_["ScaleSwscale"];
    if (ours > 0 && theirs > 0)
      std::printf(
          "NV12 1280x720 -> 320x240 I420 crop-and-scale: ours %.3f ms (goal <= 1.5), swscale bilinear %.3f ms, "
          "time ratio ours/swscale %.2f (goal <= 1.0)\n",
          ours, theirs, ours / theirs);
    std::printf("VP8 320x240 350 kbit/s: encode %.3f ms/frame (goal <= 4), decode %.3f ms/frame (goal <= 1.5)\n",
                ms_["Vp8Encode"], ms_["Vp8Decode"]);
    std::printf("depacketizer: %.0f packets/s (goal >= 200000)\n", rate_["Depacketize"]);
  }

 private:
  std::map<std::string, double> ms_, rate_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
