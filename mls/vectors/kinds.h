// One runner per vector kind; each checks one case and throws on the first mismatch.
#pragma once

#include <string>

#include "mls/vectors/vector_util.h"

namespace mls::vectors {

void runTreeMath(const Json& c);
void runCryptoBasics(const Json& c);
void runSecretTree(const Json& c);
void runMessageProtection(const Json& c);
void runKeySchedule(const Json& c);
void runPskSecret(const Json& c);
void runTranscriptHashes(const Json& c);
void runWelcome(const Json& c);
void runTreeOperations(const Json& c);
void runTreeValidation(const Json& c);
void runTreeKem(const Json& c);
void runMessages(const Json& c);
void runPassiveClient(const Json& c);
void runDeserialization(const Json& c);

// RFC 9180 text format: one case per setup block.
struct HpkeBlock {
  std::string title;
  std::string text;
};
void runHpkeBlock(const HpkeBlock& block);

}  // namespace mls::vectors
