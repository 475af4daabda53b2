// Voice quality report: a loopback simulation of capture -> encode -> network -> jitter buffer ->
// mix with the real codec and the engines' own units, on a simulated clock. Prints, per network
// condition, the added latency, underruns, concealed and FEC-rebuilt frames, for the adaptive buffer
// and for a fixed 60 ms buffer fed the same trace.
//
//   voice_quality_report [--seconds N] [--seed S]
//
// Latency of a frame is measured from the moment its first sample enters capture to the moment the
// same sample leaves the mixer: (mix time) - (capture time) + (codec lookahead), with the network's
// own delay included (the simulated path has no fixed transit time, only jitter).
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "voice/capture_chain.h"
#include "voice/dsp.h"
#include "voice/mixer.h"
#include "voice/opus_codec.h"

namespace {

using namespace voice;

constexpr const char* kKey = "0123456789abcdef/00c0ffee";

// A speech-like test signal: a pitch pulse train and noise through three formant resonators, with
// a syllable envelope and pauses between phrases.
std::vector<int16_t> speechLike(size_t samples, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  struct Resonator {
    double a1, a2, y1 = 0, y2 = 0;
    Resonator(double hz, double bw) {
      double r = std::exp(-std::numbers::pi * bw / kSampleRate);
      a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / kSampleRate);
      a2 = -r * r;
    }
    double step(double x) {
      double y = x + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      return y;
    }
  };
  Resonator f1(600, 120), f2(1400, 180), f3(2600, 250);
  std::vector<int16_t> out(samples);
  double pitchPhase = 0;
  for (size_t i = 0; i < samples; ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double pitch = 120 + 25 * std::sin(2 * std::numbers::pi * 0.7 * t);
    pitchPhase += pitch / kSampleRate;
    double pulse = 0;
    if (pitchPhase >= 1) {
      pitchPhase -= 1;
      pulse = 40;
    }
    double excitation = pulse + 0.6 * noise(rng);
    double v = f1.step(excitation) * 0.9 + f2.step(excitation) * 0.5 + f3.step(excitation) * 0.25;
    double syllable = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 4 * t);
    double phrase = std::fmod(t, 3.0) < 2.4 ? 1.0 : 0.02;  // 0.6 s pause every 3 s
    out[i] = static_cast<int16_t>(std::clamp(v * 180 * syllable * phrase, -32000.0, 32000.0));
  }
  return out;
}

struct Network {
  const char* name;
  double randomLoss;  // independent loss probability
  double burstLoss;   // long-run loss of a two-state (Gilbert) channel, mean burst burstLength
  double burstLength;
  double jitterMs;         // extra delay, uniform in 0..jitterMs
  double stallChance = 0;  // per packet: the path stalls for 100..200 ms, then delivers what queued
};

struct Packet {
  int64_t arrivalMs;
  int64_t frame;
  std::vector<uint8_t> bytes;
};

// The packets that survive the network, in arrival order, from the same encoded frames.
std::vector<Packet> transmit(const std::vector<std::vector<uint8_t>>& frames, const Network& n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Packet> out;
  bool bad = false;
  int64_t stallUntil = 0;
  const double toGood = n.burstLength > 0 ? 1 / n.burstLength : 1;
  const double toBad = n.burstLoss > 0 ? n.burstLoss * toGood / (1 - n.burstLoss) : 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    bad = bad ? u(rng) >= toGood : u(rng) < toBad;
    bool lost = bad || u(rng) < n.randomLoss;
    double jitter = u(rng) * n.jitterMs;
    int64_t sent = 20 * static_cast<int64_t>(k + 1);  // the block is complete when it is sent
    if (u(rng) < n.stallChance && sent >= stallUntil) stallUntil = sent + 100 + static_cast<int64_t>(u(rng) * 100);
    if (lost) continue;
    int64_t arrival = std::max(sent + static_cast<int64_t>(std::llround(jitter)), sent < stallUntil ? stallUntil : 0);
    out.push_back({arrival, static_cast<int64_t>(k), frames[k]});
  }
  std::stable_sort(out.begin(), out.end(), [](const Packet& a, const Packet& b) { return a.arrivalMs < b.arrivalMs; });
  return out;
}

// The same as transmit, with the frames in [spellFrom, spellTo) sent over the disturbed network and
// the others over the calm one.
std::vector<Packet> transmitSpell(const std::vector<std::vector<uint8_t>>& frames, const Network& calm,
                                  const Network& disturbed, size_t spellFrom, size_t spellTo, uint32_t seed) {
  std::vector<Packet> calmPackets = transmit(frames, calm, seed), spellPackets = transmit(frames, disturbed, seed + 1);
  std::vector<Packet> out;
  auto inSpell = [&](const Packet& p) {
    return p.frame >= static_cast<int64_t>(spellFrom) && p.frame < static_cast<int64_t>(spellTo);
  };
  for (const Packet& p : calmPackets)
    if (!inSpell(p)) out.push_back(p);
  for (const Packet& p : spellPackets)
    if (inSpell(p)) out.push_back(p);
  std::stable_sort(out.begin(), out.end(), [](const Packet& a, const Packet& b) { return a.arrivalMs < b.arrivalMs; });
  return out;
}

struct Result {
  StreamStats stats;
  uint64_t sent = 0, received = 0;
  uint64_t underrunsAfterWarmup = 0;  // after the first 10 s
  uint64_t silentBlocks = 0;          // blocks without the sender between its first and last frame
  std::vector<double> latencyMs;      // one per played frame position
  std::vector<int64_t> playedAtMs;     // the mix time of each of them
  unsigned finalDepth = 0;
  std::vector<int16_t> output;  // the mix, one block per tick from time 0
};

Result play(const std::vector<Packet>& packets, size_t frameCount, bool adaptive, int64_t phaseMs, double lookaheadMs,
            bool keepOutput) {
  Mixer mixer(adaptive);
  Result r;
  r.sent = frameCount;
  r.received = packets.size();
  int64_t lastFrame = -1;
  for (const Packet& p : packets) lastFrame = std::max(lastFrame, p.frame);
  size_t next = 0;
  int level = 0;
  const int64_t end = 20 * static_cast<int64_t>(frameCount) + 400;
  bool started = false, finished = false;
  int64_t lastPlayed = -1;
  uint64_t underrunsAtWarmup = 0;
  std::vector<int16_t> block(kBlockSamples);
  if (keepOutput) r.output.assign(static_cast<size_t>(phaseMs) * 48, 0);
  for (int64_t t = phaseMs; t < end; t += 20) {
    while (next < packets.size() && packets[next].arrivalMs <= t) {
      const Packet& p = packets[next++];
      mixer.push(kKey, static_cast<uint16_t>(p.frame), p.bytes.data(), p.bytes.size(), p.arrivalMs);
    }
    std::optional<int64_t> before;
    mixer.inspect(kKey, [&](const JitterStream& s) { before = s.nextToPlay(); });
    mixer.mix(block.data(), 100, false, t, level);
    if (keepOutput) r.output.insert(r.output.end(), block.begin(), block.end());
    if (finished) continue;
    bool sounded = false;
    mixer.inspect(kKey, [&](const JitterStream& s) {
      r.stats = s.stats();
      r.finalDepth = s.targetDepth();
      auto after = s.nextToPlay();
      if (after && (!before || *after != *before) && s.stats().decoded + s.stats().fec + s.stats().concealed > 0) {
        int64_t position = *after - 1;  // the frame this block played
        if (position > lastPlayed) {
          lastPlayed = position;
          r.latencyMs.push_back(static_cast<double>(t - 20 * position) + lookaheadMs);
          r.playedAtMs.push_back(t);
          sounded = true;
        }
      }
    });
    if (sounded) started = true;
    if (started && !sounded) ++r.silentBlocks;
    if (t <= 10000) underrunsAtWarmup = r.stats.underruns;
    // Counting ends with the sender's last frame; its stop afterwards is not a gap.
    if (lastPlayed >= lastFrame) finished = true;
  }
  r.underrunsAfterWarmup = r.stats.underruns - std::min(r.stats.underruns, underrunsAtWarmup);
  return r;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

double meanOf(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// The latencies of the frames played in [fromMs, toMs).
std::vector<double> latenciesBetween(const Result& r, int64_t fromMs, int64_t toMs) {
  std::vector<double> out;
  for (size_t i = 0; i < r.latencyMs.size(); ++i)
    if (r.playedAtMs[i] >= fromMs && r.playedAtMs[i] < toMs) out.push_back(r.latencyMs[i]);
  return out;
}

// Seconds from fromMs until the latency is back within 5 ms of calm and stays there; -1 when it
// never is.
double recoverySeconds(const Result& r, int64_t fromMs, double calm) {
  int64_t since = -1;
  for (size_t i = 0; i < r.latencyMs.size(); ++i) {
    if (r.playedAtMs[i] < fromMs) continue;
    if (r.latencyMs[i] > calm + 5) since = -1;
    else if (since < 0) since = r.playedAtMs[i];
  }
  return since < 0 ? -1 : static_cast<double>(std::max<int64_t>(0, since - fromMs)) / 1000.0;
}

// Correlation of in with out delayed by lag, over ten seconds after the first one.
double correlation(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int lag, int stride) {
  double xy = 0, yy = 0;
  const size_t end = std::min<size_t>(in.size(), 11 * 48000);
  for (size_t i = 48000; i < end && i + lag < out.size(); i += stride) {
    double x = in[i], y = out[i + lag];
    xy += x * y;
    yy += y * y;
  }
  return yy > 0 ? xy / std::sqrt(yy) : 0;
}

// Lag (in samples, 0..maxLag) at which out best matches in: a coarse search, then a fine one.
int bestLag(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int maxLag) {
  int best = 0;
  double score = -1e300;
  for (int l = 0; l <= maxLag; l += 4) {
    double c = correlation(in, out, l, 7);
    if (c > score) score = c, best = l;
  }
  int coarse = best;
  score = -1e300;
  for (int l = std::max(0, coarse - 8); l <= coarse + 8; ++l) {
    double c = correlation(in, out, l, 1);
    if (c > score) score = c, best = l;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 120;
  uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::max(60, std::atoi(argv[++i]));  // the recovery case needs 46 s and more
    else if (!std::strcmp(argv[i], "--seed"))
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
  }
  const size_t frameCount = static_cast<size_t>(seconds) * 50;

  // Capture and encode once with the microphone's chain and encoder.
  std::vector<int16_t> input = speechLike(frameCount * kBlockSamples, seed);
  CaptureChain chain;
  chain.resetForStart();
  VoiceEncoder encoder;
  if (!encoder.create(false)) {
    std::fprintf(stderr, "opus encoder could not be created\n");
    return 1;
  }
  opus_int32 lookahead = 0;
  opus_encoder_ctl(encoder.handle(), OPUS_GET_LOOKAHEAD(&lookahead));
  const double lookaheadMs = lookahead / 48.0;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int16_t> processed(input.size());
  uint8_t buf[1500];
  for (size_t k = 0; k < frameCount; ++k) {
    chain.process(input.data() + k * kBlockSamples, processed.data() + k * kBlockSamples, {100, 0, false});
    int n = encoder.encode(processed.data() + k * kBlockSamples, buf, sizeof buf);
    frames.emplace_back(buf, buf + std::max(n, 0));
  }

  std::printf("Voice quality report: %d s of speech-like signal, Opus 48 kHz mono 20 ms frames, 64 kbit/s,\n", seconds);
  std::printf("in-band FEC, codec lookahead %.1f ms; mix every 20 ms; seed %u.\n\n", lookaheadMs, seed);

  // 0 % loss: latency over several phases of the mix clock against the capture clock.
  Network clean{"0 % loss, no jitter", 0, 0, 0, 0, 0};
  auto cleanPackets = transmit(frames, clean, seed + 100);
  std::printf("0 %% loss, no jitter: capture -> mix latency against the phase of the mix clock\n");
  std::printf("  %-10s %-12s %-28s %s\n", "phase ms", "latency ms", "of which buffer + mix ms", "check");
  double sumMean = 0, worst = 0, best = 1e9;
  for (int64_t phase : {1, 5, 10, 15, 19}) {
    Result r = play(cleanPackets, frameCount, true, phase, lookaheadMs, phase == 10);
    double m = meanOf(r.latencyMs);
    sumMean += m;
    worst = std::max(worst, m);
    best = std::min(best, m);
    char check[64] = "";
    if (phase == 10) {
      // The signal path itself: lag of the mixed output behind the processed capture.
      int lag = bestLag(processed, r.output, 48 * 150);
      std::snprintf(check, sizeof check, "signal lag %.1f ms", lag / 48.0);
    }
    std::printf("  %-10lld %-12.1f %-28.1f %s\n", static_cast<long long>(phase), m, m - 20 - lookaheadMs, check);
  }
  std::printf("  mean %.1f ms (%.1f..%.1f): 20 ms block framing + %.1f ms codec lookahead + %.1f ms buffer and mix\n\n",
              sumMean / 5, best, worst, lookaheadMs, sumMean / 5 - 20 - lookaheadMs);

  const Network nets[] = {
      {"0 % loss, no jitter", 0, 0, 0, 0, 0},
      {"5 % random loss, 30 ms jitter", 0.05, 0, 0, 30, 0},
      {"20 % burst loss (mean burst 3)", 0, 0.20, 3, 0, 0},
      {"20 % burst loss, 30 ms jitter", 0, 0.20, 3, 30, 0},
      {"5 % random loss, 60 ms jitter", 0.05, 0, 0, 60, 0},
      {"5 % loss, 30 ms jitter, stalls", 0.05, 0, 0, 30, 0.005},
  };
  std::printf("%-32s %-8s %6s %7s %9s %7s %6s %5s %5s %8s %8s %8s %5s\n", "network", "buffer", "lost%", "underr",
              "after10s", "silent", "concl", "fec", "late", "lat.mean", "lat.p95", "lat.max", "depth");
  for (const Network& n : nets) {
    auto packets = transmit(frames, n, seed + 200);
    for (bool adaptive : {true, false}) {
      Result r = play(packets, frameCount, adaptive, 10, lookaheadMs, false);
      double lostPct = 100.0 * static_cast<double>(r.sent - r.received) / static_cast<double>(r.sent);
      std::printf("%-32s %-8s %6.1f %7llu %9llu %7llu %6llu %5llu %5llu %8.1f %8.1f %8.1f %5u\n", n.name,
                  adaptive ? "adaptive" : "fixed60", lostPct, static_cast<unsigned long long>(r.stats.underruns),
                  static_cast<unsigned long long>(r.underrunsAfterWarmup),
                  static_cast<unsigned long long>(r.silentBlocks), static_cast<unsigned long long>(r.stats.concealed),
                  static_cast<unsigned long long>(r.stats.fec), static_cast<unsigned long long>(r.stats.late),
                  meanOf(r.latencyMs), percentile(r.latencyMs, 0.95), percentile(r.latencyMs, 1.0), r.finalDepth);
    }
  }

  // Recovery: a calm network with a spell of loss, jitter and stalls in it. The buffer deepens
  // during the spell; what matters afterwards is how soon the latency is back where it was.
  const Network calm{"0 % loss, 10 ms jitter", 0, 0, 0, 10, 0};
  const Network spell{"5 % loss, 30 ms jitter, stalls", 0.05, 0, 0, 30, 0.03};
  const int64_t spellFromMs = 10000, spellToMs = 16000;
  auto spellPackets = transmitSpell(frames, calm, spell, spellFromMs / 20, spellToMs / 20, seed + 300);
  std::printf("\nRecovery after a spell: %s, with %.0f..%.0f s of %s (stall chance %.0f %%)\n", calm.name,
              spellFromMs / 1000.0, spellToMs / 1000.0, spell.name, spell.stallChance * 100);
  std::printf("  %-8s %8s %10s %9s %12s %12s %9s %6s\n", "buffer", "underr", "before ms", "worst ms", "+5..10 s ms",
              "+20..30 s ms", "recovery", "depth");
  for (bool adaptive : {true, false}) {
    Result r = play(spellPackets, frameCount, adaptive, 10, lookaheadMs, false);
    const double before = meanOf(latenciesBetween(r, 5000, spellFromMs));
    const auto during = latenciesBetween(r, spellFromMs, spellToMs + 2000);
    const double worstMs = during.empty() ? 0 : *std::max_element(during.begin(), during.end());
    const double recovery = recoverySeconds(r, spellToMs, before);
    char recoveryText[32];
    if (recovery < 0)
      std::snprintf(recoveryText, sizeof recoveryText, "never");
    else
      std::snprintf(recoveryText, sizeof recoveryText, "%.1f s", recovery);
    std::printf("  %-8s %8llu %10.1f %9.1f %12.1f %12.1f %9s %6u\n", adaptive ? "adaptive" : "fixed60",
                static_cast<unsigned long long>(r.stats.underruns), before, worstMs,
                meanOf(latenciesBetween(r, spellToMs + 5000, spellToMs + 10000)),
                meanOf(latenciesBetween(r, spellToMs + 20000, spellToMs + 30000)), recoveryText, r.finalDepth);
  }
  std::printf(
      "  before: mean latency over the 5 s before the spell; worst: during it and 2 s after; +5..10 s and\n"
      "  +20..30 s: mean latency that long after it ended; recovery: from its end until the latency is back\n"
      "  within 5 ms of before and stays there.\n");

  std::printf(
      "\nunderr: times the stream ran dry and stopped (an audible gap until it refilled); after10s: of those,\n"
      "after the first 10 s; silent: 20 ms blocks without the sender while it was still sending; concl:\n"
      "frames of loss concealment; fec: frames rebuilt from the next packet; late: packets refused because\n"
      "their frame had already been played or concealed; lat: capture -> mix latency per played frame\n"
      "(20 ms block framing + %.1f ms lookahead + network jitter + buffer wait); depth: final target depth.\n"
      "Jitter is uniform in 0..N ms per packet; a stall holds the path for 100..200 ms (0.5 %% chance per\n"
      "packet) and then delivers the queued packets at once.\n",
      lookaheadMs);
  return 0;
}
