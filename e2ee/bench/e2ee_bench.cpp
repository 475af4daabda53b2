// Media-frame cipher throughput against a bare OpenSSL AES-128-GCM loop on the same frames, and the
// latency of the MLS methods through the JSON interface in a group of five.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "e2ee/ivra_e2ee.h"
#include "tests/bench/ratio_reporter.h"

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

void BM_FrameEncrypt(benchmark::State& st) {
  FrameCrypto c(kKey, 0);
  const Bytes f = frameOf(st.range(0));
  const int kind = kindFor(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(c.encrypt(f, kind));
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_FrameDecrypt(benchmark::State& st) {
  FrameCrypto c(kKey, 0);
  const int kind = kindFor(st.range(0));
  const Bytes e = c.encrypt(frameOf(st.range(0)), kind);
  for (auto _ : st) benchmark::DoNotOptimize(c.decrypt(e, kind));
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

// The same AES-128-GCM work with nothing around it: key set once, per frame the IV, the header as
// additional data, the body and the tag, into a buffer made once.
void BM_BareGcmEncrypt(benchmark::State& st) {
  const Bytes f = frameOf(st.range(0));
  const size_t h = headerFor(st.range(0));
  Bytes out(f.size() + 30);
  uint8_t iv[12] = {1, 2, 3, 4};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey.data(), nullptr);
  uint64_t counter = 0;
  for (auto _ : st) {
    ++counter;
    std::memcpy(iv + 4, &counter, 8);
    int len = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, nullptr, &len, f.data(), int(h));
    EVP_EncryptUpdate(ctx, out.data() + h, &len, f.data() + h, int(f.size() - h));
    EVP_EncryptFinal_ex(ctx, out.data() + h + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + f.size());
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_BareGcmDecrypt(benchmark::State& st) {
  FrameCrypto c(kKey, 0);
  const size_t h = headerFor(st.range(0));
  const Bytes e = c.encrypt(frameOf(st.range(0)), kindFor(st.range(0)));
  const size_t n = e.size() - 30;
  Bytes out(n);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey.data(), nullptr);
  for (auto _ : st) {
    int len = 0;
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, e.data() + n + 16);
    EVP_DecryptUpdate(ctx, nullptr, &len, e.data(), int(h));
    EVP_DecryptUpdate(ctx, out.data() + h, &len, e.data() + h, int(n - h));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(e.data() + n));
    if (EVP_DecryptFinal_ex(ctx, out.data() + h + len, &len) != 1) st.SkipWithError("tag");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

BENCHMARK(BM_FrameEncrypt)->Arg(160)->Arg(30720);
BENCHMARK(BM_BareGcmEncrypt)->Arg(160)->Arg(30720);
BENCHMARK(BM_FrameDecrypt)->Arg(160)->Arg(30720);
BENCHMARK(BM_BareGcmDecrypt)->Arg(160)->Arg(30720);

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

}  // namespace

// One line per frame size and direction with the cipher's throughput against the bare loop's (the
// goal is at least 0.8).
int main(int argc, char** argv) {
  std::vector<bench::RatioPair> pairs;
  for (std::string dir : {"Encrypt", "Decrypt"})
    for (std::string size : {"160", "30720"})
      pairs.push_back({dir + " " + size + "-byte frames", "BM_Frame" + dir + "/" + size,
                       "BM_BareGcm" + dir + "/" + size, "FrameCrypto", "bare AES-128-GCM"});
  return bench::runWithRatios(argc, argv, std::move(pairs));
}
