/*
 * Both runners reject any case by throwing VectorFailure, whatever it holds.
 */
#include "mls/vectors/kinds.h"
namespace mls::vectors {
void runWelcome(const Json&) { throw VectorFailure("not yet"); }
void runPassiveClient(const Json&) { throw VectorFailure("not yet"); }
}
