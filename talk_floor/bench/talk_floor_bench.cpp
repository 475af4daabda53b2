// The talk floor's per-packet and per-tone work: reading a received audio packet and making its
// sender key (on the media thread, 50 packets a second per sender), and converting a 20 s stereo
// tone to the relayed form and checking it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "talk_floor/entry_tone.h"
#include "talk_floor/rtp_packet.h"

namespace {

void ReceivedAudioPacket(benchmark::State& state) {
  std::vector<uint8_t> packet(12 + 8 + 80, 0x55);
  packet[0] = 0x90;  // with a one-word extension, as the media server sends audio levels
  packet[1] = 111;
  packet[14] = 0;
  packet[15] = 1;
  const std::string mid = "0123456789abcdef-audio";
  for (auto _ : state) {
    app::RtpPacketView v;
    benchmark::DoNotOptimize(app::parseRtpPacket(packet.data(), packet.size(), v));
    std::string key = app::rtpSenderKey(mid, v.ssrc);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(ReceivedAudioPacket);

void EntryToneFrom48kStereo(benchmark::State& state) {
  std::string pcm(48000 * 20 * 4, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7);
  const std::string wav = app::wavHeader(2, 48000, static_cast<uint32_t>(pcm.size())) + pcm;
  for (auto _ : state) {
    std::string out = app::entryToneForUpload(wav);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(app::isPlayableEntryTone(out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wav.size()));
}
BENCHMARK(EntryToneFrom48kStereo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
