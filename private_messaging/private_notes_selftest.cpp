/*
 * Takes a recorded voice note through key import, key derivation and decryption, repeats the
 * decryption with altered inputs, then measures the bass filter on sine tones. The private key is
 * imported once into an Agreement that the later steps share, so the import has to come first. A
 * failed check is counted and the run goes on, except that a missing or unparsable fixture ends it
 * at once.
 */
#include "private_messaging/private_notes_selftest.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/test_report.h"
#include "private_messaging/voice_note_crypto.h"
#include "voice/dsp.h"

namespace app {

double bassToneGain(double boostDb, double frequencyHz) {
  voice::Biquad filter;
  voice::lowShelfCoefficients(filter, boostDb);
  double in = 0, out = 0;
  for (int i = 0; i < 96000; ++i) {
    const double x = std::sin(2 * std::numbers::pi * i * frequencyHz / voice::kSampleRate);
    const double y = filter.process(x);
    // The first half of the samples only lets the filter settle. The squares are summed after
    // that, and the root of their ratio is the amplitude gain, where 1 means unchanged.
    if (i > 48000) {
      in += x * x;
      out += y * y;
    }
  }
  return std::sqrt(out / in);
}

int privateNotesSelfTest(FILE* report, const std::optional<std::string>& fixtureText) {
  int passed = 0, failed = 0;
  const TestReport r{report, passed, failed};
  JsonValue fx;
  if (!fixtureText || !parseJson(*fixtureText, fx)) {
    testCheck(r, false, "Independent interop fixture loads");
    return 1;
  }
  const std::string from = fx.getString("from"), me = fx.getString("me"), conversation = fx.getString("conversation");
  const JsonValue* d = fx.find("durationMs");
  // A missing or non-numeric duration becomes 0.
  const int64_t duration = d && d->isNumber() ? static_cast<int64_t>(jsonNumberToInt(d->number())) : 0;

  auto agreement = std::make_shared<Agreement>();
  std::vector<uint8_t> pkcs8 = noteBase64Decode(fx.getString("ownPrivateKey"));
  const bool loaded = agreement->loadPrivateKeyPkcs8(pkcs8);
  // The raw private key is wiped as soon as it was imported; the result is kept in loaded so that
  // the wipe need not wait for the check.
  app::secureWipe(pkcs8);
  const std::vector<uint8_t> der = agreement->publicKeyDer();
  testCheck(r, loaded && base64Encode(der.data(), der.size()) == fx.getString("ownPublicKey"),
            "PKCS8 and SPKI match the independent Node P-256 key");
  testCheck(r, deriveNoteKey(*agreement, fx.getString("peerPublicKey"), conversation, me, from),
            "ECDH and mobile HKDF context derive the receive key");
  std::vector<uint8_t> plain = openVoiceNote(*agreement, fx, from, me, duration);
  // An empty result means the note did not open, so it is tested separately: it would otherwise
  // equal an empty expected text.
  testCheck(r, !plain.empty() && std::string(plain.begin(), plain.end()) == fx.getString("plain"),
            "AES-GCM authenticates and decrypts the independently encrypted voice-note fixture");
  app::secureWipe(plain);
  testCheck(r, openVoiceNote(*agreement, fx, from, me, duration + 1).empty(),
            "Changed duration metadata cannot decrypt");
  testCheck(r, openVoiceNote(*agreement, fx, me, from, duration).empty(),
            "Swapped sender/receiver metadata cannot decrypt");
  std::string ciphertext = fx.getString("ciphertext");
  // 'A' becomes 'B' and any other first character becomes 'A', so the text always changes while
  // the new character stays within the base64 alphabet.
  if (!ciphertext.empty()) ciphertext[0] = ciphertext[0] == 'A' ? 'B' : 'A';
  JsonValue tampered;
  parseJson(jsonObject({{"algorithm", "AES-256-GCM"},
                        {"conversationId", conversation},
                        {"nonce", fx.getString("nonce")},
                        {"ciphertext", ciphertext}},
                       {{"durationMs", static_cast<int>(duration)}}),
            tampered);
  testCheck(r, openVoiceNote(*agreement, tampered, from, me, duration).empty(), "Modified ciphertext fails closed");

  bool bypass = std::fabs(bassToneGain(0, 100) - 1) < 0.001;
  if (bypass) bypass = std::fabs(bassToneGain(0, 2000) - 1) < 0.001;
  testCheck(r, bypass, "Bass bypass preserves input level");
  // A boost of 12 dB is an amplitude factor of about 3.98, so 100 Hz must exceed 3.0, while 2000
  // Hz may rise by less than 3 percent.
  bool shelf = bassToneGain(12, 100) > 3.0;
  if (shelf) shelf = bassToneGain(12, 2000) < 1.03;
  testCheck(r, shelf, "Bass enhancement raises low frequencies without becoming a full-band volume control");
  writeTestSummary(r);
  return failed ? 1 : 0;
}

}  // namespace app
