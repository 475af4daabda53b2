/*
 * Hands a relay request to the HTTP client, then wipes the header text held here.
 */
#include "private_messaging/relay_transport_win32.h"

#include "base/secure_wipe.h"
#include "core/net_client.h"

namespace app {

void HttpRelayTransport::send(RelayRequest request) {
  net::RequestOptions options;
  // This copy puts the token in a second string, which is why both are wiped after the call.
  options.extraHeaders = request.extraHeaders;
  options.maxResponseBytes = request.maxResponseBytes;
  net::httpRequest("POST", request.path, request.body, options, std::move(request.callback), request.liveness);
  // The header lines carry the private token.
  secureWipe(request.extraHeaders);
  secureWipe(options.extraHeaders);
}

}  // namespace app
