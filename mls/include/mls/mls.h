// The MLS library's public surface: RFC 9420 for cipher suite
// MLS_128_DHKEMP256_AES128GCM_SHA256_P256. Every failure is an mls::Error (errors.h).
#pragma once

#include "mls/bytes.h"
#include "mls/client.h"
#include "mls/errors.h"
#include "mls/session.h"
#include "mls/types.h"
