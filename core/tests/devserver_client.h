// Test helper: the stand-in server's ports (from the environment with-devserver.sh sets) and a small
// blocking HTTP/1.1 client for its control endpoint, independent of the client under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace devserver {

// A port from IVRA_DEVSERVER_<name> (HTTP, HTTPS, RAW, RAW_TLS, WRONG_HOST, UNTRUSTED); 0 when unset.
uint16_t port(const char* name);
// The test root certificate file (IVRA_DEVSERVER_CA).
std::string caFile();
// "http://127.0.0.1:<port>" of the API over plain HTTP, and the same for HTTPS.
std::string httpBase();
std::string httpsBase();

struct Answer {
  int status = 0;
  std::string body;
  JsonValue json;
};

// One request to the HTTP API port, Connection: close; status 0 when it could not be made.
// extraHeaders: further header lines, each ended by CR LF. Like the program's HTTP client, the
// helper keeps the private token of every session its own login calls opened and adds it to a room
// call of that session (named by the body's sessionId, the query's or X-Ivra-Session-Id) that does
// not carry one already.
Answer call(const std::string& method, const std::string& path, const std::string& jsonBody = "",
            const std::string& extraHeaders = "");
// The header line that gives a session's private token, for sessions the program logged in.
std::string privateTokenHeader(std::string_view token);

// Control endpoint shortcuts.
void reset();
void fault(const std::string& faultJson);
// Logged requests for an exact path (the "requests" array).
JsonValue requestsFor(const std::string& path);
// The value of a header (name in any case) in one logged request; empty when absent.
std::string loggedHeader(const JsonValue& request, const std::string& name);
bool hasLoggedHeader(const JsonValue& request, const std::string& name);
// A counter of /__control/stats: connections of a server label, or requests of a raw path.
int connections(const std::string& label);
int rawRequests(const std::string& path);

}  // namespace devserver
