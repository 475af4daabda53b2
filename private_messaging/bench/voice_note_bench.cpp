// Opening a 180-second voice note as the private-media session does: parse the fetch reply,
// derive the receive key from the partner's public key, decrypt, and encode the row's payload.
// 128 kbit/s audio, 2880000 bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "private_messaging/tests/note_sealer.h"
#include "private_messaging/voice_note_crypto.h"

namespace {

void BM_OpenVoiceNote180s(benchmark::State& state) {
  app::Agreement partner, own;
  const std::string partnerKey = pm_test::publicKeyB64(partner);
  const auto key = pm_test::senderKey(partner, own, "conv", "p", "me");
  const std::string reply = pm_test::sealNote(key, "conv", "p", "me", 180000, std::string(2880000, 'a'));
  for (auto _ : state) {
    JsonValue record;
    app::parseJson(reply, record);
    app::Agreement receiving(app::Agreement::ShareKeyPair{}, own);
    if (!app::deriveNoteKey(receiving, partnerKey, "conv", "me", "p")) state.SkipWithError("derive failed");
    std::vector<uint8_t> audio = app::openVoiceNote(receiving, record, "p", "me", 180000);
    if (audio.size() != 2880000) state.SkipWithError("open failed");
    std::string payload = app::base64Encode(audio.data(), audio.size());
    benchmark::DoNotOptimize(payload.data());
    app::secureWipe(audio);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2880000);
}
BENCHMARK(BM_OpenVoiceNote180s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
