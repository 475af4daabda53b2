// Confirmed and interim transcript hashes.
#pragma once

#include "mls/bytes.h"
#include "mls/src/group_structs.h"

namespace mls {

// Hash(interim_before || ConfirmedTranscriptHashInput) for a commit's authenticated content.
Bytes confirmedTranscriptHash(BytesView interimBefore, const AuthenticatedContent& commit);
// Hash(confirmed || InterimTranscriptHashInput)
Bytes interimTranscriptHash(BytesView confirmed, BytesView confirmationTag);

}  // namespace mls
