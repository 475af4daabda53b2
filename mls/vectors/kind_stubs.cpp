#include "mls/vectors/kinds.h"
namespace mls::vectors {
void runSecretTree(const Json&) { throw VectorFailure("not yet"); }
void runMessageProtection(const Json&) { throw VectorFailure("not yet"); }
void runKeySchedule(const Json&) { throw VectorFailure("not yet"); }
void runPskSecret(const Json&) { throw VectorFailure("not yet"); }
void runTranscriptHashes(const Json&) { throw VectorFailure("not yet"); }
void runWelcome(const Json&) { throw VectorFailure("not yet"); }
void runTreeOperations(const Json&) { throw VectorFailure("not yet"); }
void runTreeValidation(const Json&) { throw VectorFailure("not yet"); }
void runTreeKem(const Json&) { throw VectorFailure("not yet"); }
void runMessages(const Json&) { throw VectorFailure("not yet"); }
void runPassiveClient(const Json&) { throw VectorFailure("not yet"); }
}
