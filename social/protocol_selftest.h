// The protocol self-test: the room login body for each login mode and its escaping, the rank
// order of role names, and translated form captions looked up by form key. No window or server.
// Portable; the caller opens the report.
#pragma once

#include <cstdio>

namespace app {

// Writes one PASS or FAIL line per check and the SUMMARY line; 1 when a check failed, else 0.
int protocolSelfTest(FILE* report);

}  // namespace app
