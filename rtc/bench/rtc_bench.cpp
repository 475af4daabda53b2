// rtc benchmarks (not tests): offer-to-connected time on loopback, SRTP protect and unprotect
// throughput beside libsrtp's own loop, and packets per second through the whole receive path
// (UDP socket, ICE, SRTP, RTP routing, track callback).
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "rtc/peer_connection.h"
#include "rtc/rtp.h"
#include "rtc/srtp_session.h"

using namespace rtc;
using namespace std::chrono;

namespace {

Configuration loopback() {
  Configuration c;
  c.bindAddress = "127.0.0.1";
  return c;
}

// Polls on the caller's thread with 200 µs sleeps, so a measured end can come a little late. The
// last check after the deadline still catches a condition that turned true during the final sleep.
template <class F>
bool waitFor(F cond, milliseconds limit) {
  auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(microseconds(200));
  }
  return cond();
}

// A connected pair: `send` is a sending video track of a, `received` counts packets at b.
struct Pair {
  PeerConnection a{loopback()}, b{loopback()};
  std::shared_ptr<Track> send;
  std::atomic<uint64_t> received{0};
  Pair() {
    Description::Video v("v", Description::Direction::SendOnly);
    v.addVP8Codec(96);
    v.addSSRC(42, "bench", "s", "t");
    send = a.addTrack(v);
    b.onTrack([this](std::shared_ptr<Track> t) { t->onMessage([this](binary) { received++; }); });
    // A candidate found before b has its remote description is dropped here. The walk in a's
    // description handler hands those over afterwards, so one candidate may reach b by both ways.
    a.onLocalCandidate([this](Candidate c) {
      if (b.remoteDescription()) b.addRemoteCandidate(c);
    });
    b.onLocalCandidate([this](Candidate c) { a.addRemoteCandidate(c); });
    b.onLocalDescription([this](Description d) { a.setRemoteDescription(d); });
    // The order matters: b gets the description first, because the candidates that follow belong
    // to it.
    a.onLocalDescription([this](Description d) {
      b.setRemoteDescription(d);
      // The description is a copy: keep it alive while its candidates are walked.
      if (auto local = a.localDescription())
        for (auto& c : local->candidates()) b.addRemoteCandidate(c);
    });
  }
  // Also waits for the track to open, so a caller may send as soon as this returns true. False
  // means ten seconds passed without that.
  bool connect() {
    a.setLocalDescription(Description::Type::Offer);
    return waitFor(
        [this] {
          return a.state() == PeerConnection::State::Connected && send->isOpen() &&
                 b.state() == PeerConnection::State::Connected;
        },
        seconds(10));
  }
};

void BM_OfferToConnected(benchmark::State& state) {
  for (auto _ : state) {
    Pair p;
    // The clock starts after the pair is built, and its destruction falls outside the time
    // reported as well.
    auto t0 = steady_clock::now();
    if (!p.connect()) {
      state.SkipWithError("not connected");
      break;
    }
    state.SetIterationTime(duration<double>(steady_clock::now() - t0).count());
  }
}
// Manual time makes the benchmark use the value given to SetIterationTime instead of timing the
// whole loop body.
BENCHMARK(BM_OfferToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Both directions get the same bytes, so one session can unprotect what another one with these
// keys protected. The 30 bytes are a 16-byte AES key followed by a 14-byte salt.
SrtpKeys testKeys() {
  SrtpKeys k;
  k.profile = SrtpProfile::AesCm128HmacSha1_80;
  k.localKeySalt.assign(30, 0x11);
  k.remoteKeySalt.assign(30, 0x11);
  return k;
}

binary packet(uint16_t seq, size_t payload) {
  binary body(payload, 0x5A);
  return buildRtp(false, 96, seq, 1000, 42, body.data(), body.size());
}

constexpr size_t kPayload = 1100;

void BM_SrtpProtect_Library(benchmark::State& state) {
  SrtpSession s;
  s.start(testKeys());
  uint16_t seq = 0;
  binary base = packet(0, kPayload);
  for (auto _ : state) {
    // protectRtp changes the packet in place, so each round starts from a clear copy. The copy is
    // timed, as is the memcpy in the direct loop.
    binary p = base;
    // Bytes 2 and 3 of an RTP header hold the sequence number. After 65535 it wraps to 0, which
    // SRTP counts as a rollover and not as a repeat.
    wr16(p.data() + 2, seq++);
    benchmark::DoNotOptimize(s.protectRtp(p));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(base.size()));
}
BENCHMARK(BM_SrtpProtect_Library);

// libsrtp called directly with the same policy and buffer handling: the floor for the wrapper.
void BM_SrtpProtect_LibsrtpLoop(benchmark::State& state) {
  SrtpSession::gcmAvailable();  // initialises libsrtp once
  srtp_policy_t pol;
  std::memset(&pol, 0, sizeof pol);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&pol.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&pol.rtcp);
  binary key(30, 0x11);
  pol.key = key.data();
  // Lets the context accept whatever SSRC is sent, so the stream needs no policy of its own.
  pol.ssrc.type = ssrc_any_outbound;
  pol.window_size = 1024;
  pol.allow_repeat_tx = 1;
  srtp_t ctx = nullptr;
  srtp_create(&ctx, &pol);
  binary base = packet(0, kPayload);
  // Must be larger than the packet, since srtp_protect appends the authentication tag behind it.
  uint8_t buf[1600];
  uint16_t seq = 0;
  for (auto _ : state) {
    std::memcpy(buf, base.data(), base.size());
    wr16(buf + 2, seq++);
    // Set again each round because srtp_protect overwrites it with the protected length, 10 bytes
    // more with this profile's tag.
    int len = int(base.size());
    benchmark::DoNotOptimize(srtp_protect(ctx, buf, &len));
  }
  srtp_dealloc(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(base.size()));
}
BENCHMARK(BM_SrtpProtect_LibsrtpLoop);

// Unprotect needs fresh packets (replay protection): batches of 8192, protected outside the timing.
template <bool kDirect>
void unprotectBench(benchmark::State& state) {
  // Stays below 65536, so the sequence numbers within a batch are all different.
  constexpr int kBatch = 8192;
  std::vector<binary> batch(kBatch);
  uint64_t done = 0;
  size_t bytes = 0;
  // Each pass counts as 8192 iterations, so the reported time is per packet and not per batch.
  while (state.KeepRunningBatch(kBatch)) {
    state.PauseTiming();
    // New sessions for every batch: the numbers start at 0 again, and a receiver kept from the
    // last batch would reject them as replays.
    SrtpSession tx, rx;
    tx.start(testKeys());
    rx.start(testKeys());
    for (int i = 0; i < kBatch; ++i) {
      batch[size_t(i)] = packet(uint16_t(i), kPayload);
      tx.protectRtp(batch[size_t(i)]);
    }
    srtp_t raw = nullptr;
    if (kDirect) {
      srtp_policy_t pol;
      std::memset(&pol, 0, sizeof pol);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&pol.rtp);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&pol.rtcp);
      binary key(30, 0x11);
      pol.key = key.data();
      pol.ssrc.type = ssrc_any_inbound;
      pol.window_size = 1024;
      srtp_create(&raw, &pol);
    }
    state.ResumeTiming();
    for (auto& p : batch) {
      if (kDirect) {
        int len = int(p.size());
        benchmark::DoNotOptimize(srtp_unprotect(raw, p.data(), &len));
      } else {
        benchmark::DoNotOptimize(rx.unprotectRtp(p));
      }
      bytes += p.size();
    }
    done += kBatch;
    if (raw) srtp_dealloc(raw);
  }
  state.SetBytesProcessed(int64_t(bytes));
}
void BM_SrtpUnprotect_Library(benchmark::State& s) { unprotectBench<false>(s); }
void BM_SrtpUnprotect_LibsrtpLoop(benchmark::State& s) { unprotectBench<true>(s); }
BENCHMARK(BM_SrtpUnprotect_Library);
BENCHMARK(BM_SrtpUnprotect_LibsrtpLoop);

// Whole receive path: bursts of RTP packets from one connection to the other over loopback UDP.
void BM_ReceivePath(benchmark::State& state) {
  // One connection serves all bursts, so connecting stays out of the measurement.
  Pair p;
  if (!p.connect()) {
    state.SkipWithError("not connected");
    return;
  }
  const int burst = int(state.range(0));
  binary body(200, 1);
  // Runs on across bursts, because the receiver's replay protection would drop repeated numbers.
  // 200 bursts of 256 make 51200 packets, which does not wrap.
  uint16_t seq = 0;
  uint64_t sent = 0;
  auto t0 = steady_clock::now();
  for (auto _ : state) {
    // Counts from what has arrived, not from what was sent, so earlier losses do not put the
    // target out of reach. If 250 of the first 256 arrived, the next target is 506 and not 512.
    uint64_t target = p.received + uint64_t(burst);
    for (int i = 0; i < burst; ++i) {
      binary rtp = buildRtp(false, 96, seq++, 1000, 42, body.data(), body.size());
      p.send->send(rtp);
      sent++;
      // Gives the receiving side a chance to run after every 64 packets of a burst.
      if (i % 64 == 63) std::this_thread::yield();
    }
    // A burst that loses packets waits the full 200 ms, and that time also lowers received_per_s.
    waitFor([&] { return p.received >= target; }, milliseconds(200));
  }
  double secs = duration<double>(steady_clock::now() - t0).count();
  state.counters["received_per_s"] = benchmark::Counter(double(p.received) / secs);
  // For example, 51200 sent and 51072 received gives 0.25. The test on sent avoids dividing by
  // zero.
  state.counters["loss_pct"] = benchmark::Counter(sent ? 100.0 * double(sent - p.received) / double(sent) : 0);
  state.SetItemsProcessed(int64_t(p.received));
}
// Real time is used because much of the work happens outside this thread, where its CPU time would
// not show it.
BENCHMARK(BM_ReceivePath)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
