// Media-frame cipher throughput against a bare OpenSSL AES-128-GCM loop on the same frames, measured
// interleaved (goal: at least 0.8 of the bare loop's throughput), and the latency of the MLS methods through the JSON
// interface in a group of five.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "e2ee/ivra_e2ee.h"
#include "tests/bench/interleaved.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ivra::e2ee::FrameCrypto;
const Bytes kKey(16, 0x5a);

// 160-byte Opus frames (one byte in the clear) and 30 KiB VP8 key frames (ten).
int kindFor(int64_t size) { return size <= 160 ? ivra::e2ee::kFrameKindAudio : ivra::e2ee::kFrameKindVideo; }
size_t headerFor(int64_t size) { return size <= 160 ? 1 : 10; }

Bytes frameOf(int64_t size) {
  Bytes f(size_t(size), 0x33);
  f[0] = 0x10;
  return f;
}

// The bare loop: the same AES-128-GCM work with nothing around it. The key is set once; per frame
// the IV, the header as additional data, the body and the tag, into a buffer made once.
struct BareGcm {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  BareGcm(bool encrypting) {
    EVP_CipherInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey.data(), nullptr, encrypting ? 1 : 0);
  }
  ~BareGcm() { EVP_CIPHER_CTX_free(ctx); }
  void seal(const uint8_t* iv, const Bytes& f, size_t h, Bytes& out) {
    int len = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, nullptr, &len, f.data(), int(h));
    EVP_EncryptUpdate(ctx, out.data() + h, &len, f.data() + h, int(f.size() - h));
    EVP_EncryptFinal_ex(ctx, out.data() + h + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + f.size());
  }
  bool open(const Bytes& e, size_t h, Bytes& out) {
    const size_t n = e.size() - 30;
    int len = 0;
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, e.data() + n + 16);
    EVP_DecryptUpdate(ctx, nullptr, &len, e.data(), int(h));
    EVP_DecryptUpdate(ctx, out.data() + h, &len, e.data() + h, int(n - h));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(e.data() + n));
    return EVP_DecryptFinal_ex(ctx, out.data() + h + len, &len) == 1;
  }
};

struct FramePair {
  std::string label;
  bench::PairTiming t;
};
std::vector<FramePair> gFrames;

// The cipher and the bare loop on the same frames, interleaved (throughput ratio = bare time / ours).
void BM_FrameVsBareGcm(benchmark::State& st) {
  const bool encrypting = st.range(0) == 1;
  const int64_t size = st.range(1);
  const Bytes f = frameOf(size);
  const int kind = kindFor(size);
  const size_t h = headerFor(size);
  FrameCrypto c(kKey, 0);
  const Bytes e = c.encrypt(f, kind);
  BareGcm bare(encrypting);
  Bytes out(f.size() + 30);
  uint8_t iv[12] = {1, 2, 3, 4};
  uint64_t counter = 0;
  bench::PairTiming t;
  for (auto _ : st) {
    if (encrypting)
      t = bench::interleave([&] { benchmark::DoNotOptimize(c.encrypt(f, kind)); },
                            [&] {
                              ++counter;
                              std::memcpy(iv + 4, &counter, 8);
                              bare.seal(iv, f, h, out);
                              benchmark::DoNotOptimize(out.data());
                            });
    else
      t = bench::interleave([&] { benchmark::DoNotOptimize(c.decrypt(e, kind)); },
                            [&] {
                              if (!bare.open(e, h, out)) std::abort();
                              benchmark::DoNotOptimize(out.data());
                            });
  }
  st.counters["ours_ns"] = t.ours * 1e9;
  st.counters["bare_ns"] = t.theirs * 1e9;
  st.counters["throughput_ratio"] = 1 / t.ratio;
  gFrames.push_back(
      {std::string(encrypting ? "Encrypt" : "Decrypt (media-open)") + " " + std::to_string(size) + "-byte frames", t});
}

BENCHMARK(BM_FrameVsBareGcm)
    ->Args({1, 160})
    ->Args({1, 30720})
    ->Args({0, 160})
    ->Args({0, 30720})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- MLS methods through the JSON interface -------------------------------------------------

using Json = nlohmann::json;

Json call(uint64_t handle, const Json& request) {
  const std::string text = request.dump();
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  int32_t code =
      ivra_e2ee_call(handle, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &reply, &length);
  Json out = reply ? Json::parse(std::string(reinterpret_cast<char*>(reply), length)) : Json();
  ivra_e2ee_free(reply, length);
  if (code != 0) {
    std::fprintf(stderr, "%s failed\n", request.value("method", "").c_str());
    std::abort();
  }
  return out;
}

// Five engines: user-0 owns the group "ctx", the others joined from its Welcome.
struct Group {
  std::vector<uint64_t> handles;
  std::vector<std::string> names, keys;

  Group() {
    for (int i = 0; i < 5; ++i) {
      handles.push_back(ivra_e2ee_create());
      names.push_back("user-" + std::to_string(i));
      keys.push_back(call(handles[size_t(i)], {{"method", "init"}, {"identity", names.back()}})["publicKey"]);
    }
    for (size_t i = 0; i < 5; ++i)
      for (size_t j = 0; j < 5; ++j)
        if (i != j) call(handles[i], {{"method", "pin"}, {"identity", names[j]}, {"publicKey", keys[j]}});
    call(handles[0], {{"method", "begin"}, {"id", "ctx"}, {"group", "ctx"}});
    std::vector<std::string> packages;
    for (size_t i = 1; i < 5; ++i)
      packages.push_back(call(handles[i], {{"method", "join-start"}, {"id", "ctx"}})["keyPackage"]);
    for (uint64_t h : handles) call(h, {{"method", "expect-members"}, {"id", "ctx"}, {"members", names}});
    for (const std::string& kp : packages)
      call(handles[0],
           {{"method", "handle"},
            {"id", "ctx"},
            {"packet", call(handles[0], {{"method", "add"}, {"id", "ctx"}, {"keyPackage", kp}})["packet"]}});
    Json commit = call(handles[0], {{"method", "commit"}, {"id", "ctx"}});
    call(handles[0], {{"method", "handle"}, {"id", "ctx"}, {"packet", commit["packet"]}});
    for (size_t i = 1; i < 5; ++i)
      call(handles[i], {{"method", "join-finish"}, {"id", "ctx"}, {"group", "ctx"}, {"welcome", commit["welcome"]}});
  }
  ~Group() {
    for (uint64_t h : handles) ivra_e2ee_destroy(h);
  }
};

void BM_MlsAdd(benchmark::State& st) {
  Group g;
  // A sixth engine, pinned and expected by the owner, offers a fresh key package each round.
  const uint64_t joiner = ivra_e2ee_create();
  std::string key = call(joiner, {{"method", "init"}, {"identity", "user-5"}})["publicKey"];
  call(g.handles[0], {{"method", "pin"}, {"identity", "user-5"}, {"publicKey", key}});
  Json members = g.names;
  members.push_back("user-5");
  call(g.handles[0], {{"method", "expect-members"}, {"id", "ctx"}, {"members", members}});
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const std::string id = "j" + std::to_string(round++);
    Json kp = call(joiner, {{"method", "join-start"}, {"id", id}})["keyPackage"];
    call(joiner, {{"method", "close"}, {"id", id}});
    st.ResumeTiming();
    benchmark::DoNotOptimize(call(g.handles[0], {{"method", "add"}, {"id", "ctx"}, {"keyPackage", kp}}));
  }
  ivra_e2ee_destroy(joiner);
}

// Each commit is applied before the next, as the program does: a commit is made once per change.
void BM_MlsCommit(benchmark::State& st) {
  Group g;
  for (auto _ : st) {
    Json commit = call(g.handles[0], {{"method", "commit"}, {"id", "ctx"}});
    st.PauseTiming();
    call(g.handles[0], {{"method", "handle"}, {"id", "ctx"}, {"packet", commit["packet"]}});
    st.ResumeTiming();
  }
}

void BM_MlsHandle(benchmark::State& st) {
  Group g;
  for (auto _ : st) {
    st.PauseTiming();
    Json commit = call(g.handles[0], {{"method", "commit"}, {"id", "ctx"}});
    call(g.handles[0], {{"method", "handle"}, {"id", "ctx"}, {"packet", commit["packet"]}});
    st.ResumeTiming();
    benchmark::DoNotOptimize(call(g.handles[1], {{"method", "handle"}, {"id", "ctx"}, {"packet", commit["packet"]}}));
  }
}

const std::string kText = std::string(200, 'a');  // 100 bytes as hex

void BM_MlsSeal(benchmark::State& st) {
  Group g;
  for (auto _ : st)
    benchmark::DoNotOptimize(call(g.handles[1], {{"method", "seal"}, {"id", "ctx"}, {"plaintext", kText}}));
}

void BM_MlsOpen(benchmark::State& st) {
  Group g;
  for (auto _ : st) {
    st.PauseTiming();
    Json packet = call(g.handles[1], {{"method", "seal"}, {"id", "ctx"}, {"plaintext", kText}})["packet"];
    st.ResumeTiming();
    benchmark::DoNotOptimize(call(g.handles[0], {{"method", "open"}, {"id", "ctx"}, {"packet", packet}}));
  }
}

BENCHMARK(BM_MlsAdd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlsCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlsHandle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlsSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MlsOpen)->Unit(benchmark::kMicrosecond);

// After the table, one line per frame size and direction with the cipher's throughput against the
// bare loop's and the goal.
class FrameReporter : public benchmark::ConsoleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const FramePair& p : gFrames)
      std::printf(
          "%s (interleaved, medians of %d rounds, load %s): FrameCrypto %.0f ns (%.1f MB/s), bare AES-128-GCM %.0f ns "
          "(%.1f MB/s), throughput ratio %.2f (goal >= 0.8)\n",
          p.label.c_str(), p.t.rounds, bench::loadAverage().c_str(), p.t.ours * 1e9,
          double(sizeOf(p.label)) / p.t.ours / 1e6, p.t.theirs * 1e9, double(sizeOf(p.label)) / p.t.theirs / 1e6,
          1 / p.t.ratio);
  }

 private:
  static int64_t sizeOf(const std::string& label) { return label.find(" 160-") != std::string::npos ? 160 : 30720; }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FrameReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
