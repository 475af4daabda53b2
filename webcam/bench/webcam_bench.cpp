// Camera path costs: NV12 1280 x 720 (and 640 x 480) -> 320 x 240 I420 crop-and-scale interleaved with
// swscale's two-tap bilinear scaler on the same frames (time ratio ours / swscale printed), VP8 encode and decode of
// one 320 x 240 frame at 350 kbit/s, and depacketizer throughput in packets per second.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/bench/interleaved.h"
#include "webcam/frame_convert.h"
#include "webcam/test_frames.h"
#include "webcam/vid_selftest.h"
#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

namespace {

constexpr int kFrames = 8;

// A few different NV12 camera frames of one size, cycled so that caches see moving content.
const std::vector<cam::TestFrame>& nv12Frames(int w, int h) {
  static std::map<int, std::vector<cam::TestFrame>> all;
  auto& v = all[w];
  if (v.empty()) {
    v.resize(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      std::vector<uint8_t> i420(static_cast<size_t>(w) * h * 3 / 2);
      cam::drawTestPattern(i420.data(), w, h, static_cast<uint32_t>(i * 7));
      cam::makeTestFrame(v[i], cam::kNv12, i420.data(), w, h);
    }
  }
  return v;
}

// swscale on the same 4:3 centre crop of the frame into the same I420 layout.
struct Swscale {
  SwsContext* ctx = nullptr;
  int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
  Swscale(int w, int h, int flags) {
    cropW = std::min(w, h * 4 / 3);
    cropH = std::min(h, w * 3 / 4);
    cropX = (w - cropW) / 2 & ~1;
    cropY = (h - cropH) / 2 & ~1;
    ctx = sws_getContext(cropW, cropH, AV_PIX_FMT_NV12, 320, 240, AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  }
  ~Swscale() { sws_freeContext(ctx); }
  void run(const cam::SourceFrame& f, uint8_t* out) const {
    uint8_t* dst[4] = {out, out + cam::kUOffset, out + cam::kVOffset, nullptr};
    const int dstStride[4] = {320, 160, 160, 0};
    const uint8_t* chroma = f.data + static_cast<size_t>(f.stride) * f.height;
    const uint8_t* src[4] = {f.data + static_cast<size_t>(f.stride) * cropY + cropX,
                             chroma + static_cast<size_t>(f.stride) * (cropY / 2) + cropX, nullptr, nullptr};
    const int srcStride[4] = {f.stride, f.stride, 0, 0};
    sws_scale(ctx, src, srcStride, 0, cropH, dst, dstStride);
  }
};

struct ScaleResult {
  bench::PairTiming fast, wide;  // against SWS_FAST_BILINEAR and SWS_BILINEAR
};
std::map<int, ScaleResult> gScale;  // by source width

// Our crop-and-scale and swscale's, interleaved. SWS_FAST_BILINEAR is the filter of the same kind as
// ours: two taps per axis whatever the scale. SWS_BILINEAR widens its taps with the scale (seven per
// axis at 3:1), a softer and dearer filter, printed for comparison only.
void ScaleVsSwscale(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const auto& frames = nv12Frames(w, h);
  std::vector<uint8_t> out(cam::kPicSize);
  size_t a = 0, b = 0;
  auto ours = [&] {
    cam::scaleCropToQvga(frames[a++ % kFrames].frame, out.data(), false);
    benchmark::DoNotOptimize(out.data());
  };
  ScaleResult r;
  for (auto _ : state) {
    for (int flags : {SWS_FAST_BILINEAR, SWS_BILINEAR}) {
      Swscale sws(w, h, flags);
      auto theirs = [&] {
        sws.run(frames[b++ % kFrames].frame, out.data());
        benchmark::DoNotOptimize(out.data());
      };
      (flags == SWS_FAST_BILINEAR ? r.fast : r.wide) = bench::interleave(ours, theirs);
    }
  }
  state.counters["ours_ms"] = r.fast.ours * 1e3;
  state.counters["swscale_fast_ms"] = r.fast.theirs * 1e3;
  state.counters["ratio"] = r.fast.ratio;
  gScale[w] = r;
}
BENCHMARK(ScaleVsSwscale)->Args({1280, 720})->Args({640, 480})->Iterations(1)->Unit(benchmark::kMillisecond);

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
    for (const auto& [w, r] : gScale) {
      const char* size = w == 1280 ? "1280x720" : "640x480";
      std::printf(
          "NV12 %s -> 320x240 I420 crop-and-scale (interleaved, medians of %d rounds, load %s): ours %.3f ms, "
          "swscale SWS_FAST_BILINEAR %.3f ms, time ratio ours/swscale %.2f%s; against SWS_BILINEAR (wider "
          "taps) %.3f ms, ratio %.2f\n",
          size, r.fast.rounds, bench::loadAverage().c_str(), r.fast.ours * 1e3, r.fast.theirs * 1e3, r.fast.ratio,
          w == 1280 ? " (goal <= 1.0)" : "", r.wide.theirs * 1e3, r.wide.ratio);
    }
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
