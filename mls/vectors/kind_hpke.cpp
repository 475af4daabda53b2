// The RFC 9180 text vectors: key derivation, setup on both sides, every listed encryption and
// export.
#include <map>
#include <sstream>

#include "mls/src/crypto/hpke.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace hpke = mls::crypto::hpke;
using crypto::EcKey;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// "name: hex" lines; a value may start on the next line and may be wrapped over several lines.
Fields parseFields(const std::string& text) {
  // A list and not a map: the names of encryption and export entries repeat, and runHpkeBlock
  // reads those entries by their position after one another.
  Fields out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Skipped lines do not end a value, so a hex line after a blank one still continues the field
    // before it.
    if (line.empty() || line.rfind("~~~", 0) == 0 || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // A line without a colon is joined to the last value with nothing in between, which undoes
      // the wrapping. Such lines before the first field are dropped.
      if (!out.empty()) out.back().second += line;
      continue;
    }
    std::string value = line.substr(colon + 1);
    size_t start = value.find_first_not_of(' ');
    // "mode: 0" is stored as "mode" and "0". For "enc:" with its value on the next line an empty
    // string is stored first, and the continuation lines fill it.
    out.emplace_back(line.substr(0, colon), start == std::string::npos ? "" : value.substr(start));
  }
  return out;
}

// Returns the first match, so it suits names that occur once in a block. The reference points into
// the list and is valid only as long as the list is.
const std::string& field(const Fields& f, const std::string& name) {
  for (const auto& [k, v] : f)
    if (k == name) return v;
  throw VectorFailure("hpke block lacks " + name);
}

bool hasField(const Fields& f, const std::string& name) {
  for (const auto& kv : f)
    if (kv.first == name) return true;
  return false;
}

}  // namespace

// Derives the key pairs from their input material, sets up both sides, then runs the encryptions
// and exports on the same two contexts. Their sequence counters carry over from one entry to the
// next.
void runHpkeBlock(const HpkeBlock& block) {
  Fields f = parseFields(block.text);
  auto hex = [&](const std::string& name) { return fromHex(field(f, name)); };
  // The ids are compared as decimal text, so the same number written in hexadecimal would be
  // refused.
  expectTrue(field(f, "kem_id") == "16" && field(f, "kdf_id") == "1" && field(f, "aead_id") == "1",
             "hpke suite is not DHKEM(P-256)/HKDF-SHA256/AES-128-GCM");
  int modeNumber = std::stoi(field(f, "mode"));
  // The range is checked before the cast, so that no value outside the four modes of the standard
  // reaches the setup functions.
  expectTrue(modeNumber >= 0 && modeNumber <= 3, "unknown hpke mode");
  auto mode = hpke::Mode(modeNumber);

  EcKey eph = hpke::deriveKeyPair(hex("ikmE"));
  expectBytes(eph.publicKey(), hex("pkEm"), "pkEm");
  expectBytes(eph.privateScalar(), hex("skEm"), "skEm");
  EcKey recipient = hpke::deriveKeyPair(hex("ikmR"));
  expectBytes(recipient.publicKey(), hex("pkRm"), "pkRm");
  expectBytes(recipient.privateScalar(), hex("skRm"), "skRm");

  Bytes psk, pskId;
  if (hasField(f, "psk")) {
    psk = hex("psk");
    pskId = hex("psk_id");
  }
  // Declared outside the block below because both inputs keep a pointer to it, which must stay
  // valid through both setup calls.
  EcKey sender;
  hpke::SetupInputs sIn, rIn;
  sIn.psk = rIn.psk = psk;
  sIn.pskId = rIn.pskId = pskId;
  // A fixed ephemeral key in place of a random one makes enc and everything derived from it
  // repeatable, so it can be compared byte for byte.
  sIn.ephemeral = &eph;
  if (hasField(f, "ikmS")) {
    sender = hpke::deriveKeyPair(hex("ikmS"));
    expectBytes(sender.publicKey(), hex("pkSm"), "pkSm");
    expectBytes(sender.privateScalar(), hex("skSm"), "skSm");
    sIn.senderKey = &sender;
    rIn.senderPublic = &sender;
  }
  Bytes info = hex("info");
  // The sender is given only the public half of the recipient's key, as it would have in real use.
  auto setup = hpke::setupSender(mode, EcKey::fromPublic(recipient.publicKey()), info, sIn);
  expectBytes(setup.enc, hex("enc"), "enc");
  expectBytes(setup.sharedSecret, hex("shared_secret"), "shared_secret");
  expectBytes(setup.context.key(), hex("key"), "key");
  expectBytes(setup.context.baseNonce(), hex("base_nonce"), "base_nonce");
  expectBytes(setup.context.exporterSecret(), hex("exporter_secret"), "exporter_secret");
  hpke::Context receiver = hpke::setupReceiver(mode, setup.enc, recipient, info, rIn);
  expectBytes(receiver.key(), hex("key"), "receiver key");

  // Encryptions: listed by sequence number in increasing order; seal up to each one.
  int checked = 0;
  // An entry is read by offset from its sequence number: pt at +1, aad at +2 and ct at +4, with
  // the field at +3 passed over. A block that ends too early makes at() throw.
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i].first != "sequence number") continue;
    // Sealing moves the counter on by one. After entry 2 both sides stand at 3, so an entry 4
    // needs one empty message in between. The counter cannot go back, so an entry out of order
    // fails the comparison.
    uint64_t seq = std::stoull(f[i].second);
    Bytes pt = fromHex(f.at(i + 1).second), aad = fromHex(f.at(i + 2).second);
    Bytes ct = fromHex(f.at(i + 4).second);
    expectTrue(f.at(i + 1).first == "pt" && f.at(i + 2).first == "aad" && f.at(i + 4).first == "ct",
               "malformed encryption entry");
    // Sender and receiver step together over the unlisted sequence numbers.
    while (setup.context.sequence() < seq) receiver.open({}, setup.context.seal({}, {}));
    expectBytes(setup.context.seal(aad, pt), ct, "ciphertext at sequence " + std::to_string(seq));
    expectBytes(receiver.open(aad, ct), pt, "plaintext at sequence " + std::to_string(seq));
    ++checked;
  }
  // Without this a block whose entries were not recognised would pass with no ciphertext compared.
  expectTrue(checked > 0, "no encryptions listed");

  // Exports.
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i].first != "exporter_context") continue;
    Bytes ctx = fromHex(f[i].second);
    // The length and the expected value are the next two fields, taken by position. Exporting does
    // not depend on the sequence counter, so it can follow the encryptions.
    size_t len = std::stoul(f.at(i + 1).second);
    Bytes want = fromHex(f.at(i + 2).second);
    expectBytes(setup.context.exportSecret(ctx, len), want, "exported value");
    expectBytes(receiver.exportSecret(ctx, len), want, "receiver exported value");
  }
}

}  // namespace mls::vectors
