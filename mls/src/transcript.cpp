/*
 * Chains a group's commits: the confirmed hash covers the previous interim hash and the signed
 * commit, and the interim hash adds the confirmation tag.
 */
#include "mls/src/transcript.h"

#include "mls/src/suite.h"

namespace mls {

Bytes confirmedTranscriptHash(BytesView interimBefore, const AuthenticatedContent& commit) {
  Writer w;
  w.raw(interimBefore);
  w.u16(uint16_t(commit.wireFormat));
  encode(w, commit.content);
  w.opaque(commit.auth.signature);
  return hashOf(w.bytes());
}

Bytes interimTranscriptHash(BytesView confirmed, BytesView confirmationTag) {
  Writer w;
  w.raw(confirmed);
  w.opaque(confirmationTag);
  return hashOf(w.bytes());
}

}  // namespace mls
