// One HTTP request as the client carries it from the starting call through its worker thread to the
// UI thread, the API base address, and the start-of-request rules: address resolution, the header
// policy and the private-token header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/net_reply.h"
#include "core/service_address.h"

namespace net {

class PrivateTokenCache;

inline constexpr const char* kBuiltInApiBaseUrl = app::defaultApiBaseUrl;

struct BaseAddress {
  std::string url;      // the text last accepted
  std::u16string host;  // IPv6 literals without brackets
  uint16_t port = 443;
  bool https = true;
  std::u16string basePath;  // without trailing '/'
};

// Parses a base address; false (out unchanged) when the text gives no host.
bool parseBaseUrl(std::string_view text, BaseAddress& out);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(std::u16string_view host);

struct Request {
  std::string method;
  std::string path;  // path and query: base-relative, or taken from an absolute address
  std::string body;
  RequestOptions options;
  ReplyCallback callback;
  AliveFlag liveness;
  Reply reply;
  std::u16string host;
  std::u16string basePath;  // empty for absolute addresses
  uint16_t port = 443;
  bool https = true;
  bool forApi = false;  // host, port and scheme equal the base address's

  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();  // wipes body, header lines and reply body (credentials and tokens travel there)

  // Wipes and empties what only sending needed, the body and the header lines: the worker does so
  // as soon as the exchange is over, so they do not wait in memory for the reply's callback.
  void forgetSentParts();
};

// Builds a request (callback and liveness flag left to the caller): resolves an absolute "http://" or "https://"
// address (or "/invalid-url" on the base host when it cannot be split), drops extra header lines for hosts other than
// the API server, and adds the session's X-Ivra-Private-Token line to API room and upload requests.
std::unique_ptr<Request> prepareRequest(const char* method, const std::string& urlOrPath, const std::string& body,
                                        const RequestOptions& options, const BaseAddress& base,
                                        const PrivateTokenCache& tokens);

// The session id a request names: the body's sessionId member, else the sessionId query parameter,
// else the X-Ivra-Session-Id header line; empty when none.
std::string sessionIdOf(const Request& request);

// The process-wide base address: read and replaced on the UI thread only.
extern BaseAddress baseAddress;
// Replaces the base address; also updates the flag below, which any thread may read.
void setBaseAddress(const BaseAddress& base);
// The base host is a loopback address (a run against a local test server).
bool baseIsLoopback();

}  // namespace net
