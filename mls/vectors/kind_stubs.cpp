#include "mls/vectors/kinds.h"
namespace mls::vectors {
void runWelcome(const Json&) { throw VectorFailure("not yet"); }
void runTreeOperations(const Json&) { throw VectorFailure("not yet"); }
void runTreeValidation(const Json&) { throw VectorFailure("not yet"); }
void runTreeKem(const Json&) { throw VectorFailure("not yet"); }
void runMessages(const Json&) { throw VectorFailure("not yet"); }
void runPassiveClient(const Json&) { throw VectorFailure("not yet"); }
}
