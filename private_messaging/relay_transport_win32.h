// Relay requests over the program's HTTP client (Windows): a POST to the API host with the
// relay's header lines and its 8 MiB reply limit; the reply reaches the chat on the UI thread
// while its liveness flag holds.
#pragma once

#include "private_messaging/relay_protocol.h"

namespace app {

class HttpRelayTransport final : public RelayTransport {
 public:
  void send(RelayRequest request) override;
};

}  // namespace app
