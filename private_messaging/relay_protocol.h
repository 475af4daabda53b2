// The private relay's request frame and the input objects of its operations. Every operation is
// a POST of {"input":<input>} under /api/v1/room/private-media/e2ee/ with the session, the private
// token and the text limit as header lines; replies are read from their top-level members.
#pragma once

#include <string>
#include <vector>

#include "core/net_reply.h"

namespace app {

inline constexpr const char* kRelayPath = "/api/v1/room/private-media/e2ee/";
inline constexpr int kRelayReplyLimit = 8388608;

struct RelayRequest {
  std::string path;
  std::string body;
  std::string extraHeaders;
  int maxResponseBytes = kRelayReplyLimit;
  net::AliveFlag liveness;
  net::ReplyCallback callback;
};

// What sends relay requests: the HTTP client in the program, an in-process relay in tests.
class RelayTransport {
 public:
  virtual ~RelayTransport() = default;
  virtual void send(RelayRequest request) = 0;
};

RelayRequest relayRequest(std::string_view operation, std::string_view inputText, std::string_view sessionId,
                          std::string_view privateToken);

// Input objects: string members first, then integers, then ready arrays and objects.
std::string registerInput(const std::string& publicKey);
std::string createInput(const std::string& operationId, const std::vector<std::string>& peers,
                        const std::string& roomGroupId);
// Without a reason: the close of a new context that is no longer wanted.
std::string closeInput(const std::string& id, const std::string& reason);
std::string acceptInput(const std::string& id, const std::string& keyPackage);
std::string readInput(const std::string& id, int after);
std::string transitionInput(const std::string& id, const std::string& operationId, const std::string& commitBase64,
                            const std::vector<std::string>& memberDevices,
                            const std::vector<std::pair<std::string, std::string>>& welcomes);
std::string headInput(const std::string& id);
// bindingMembers: "streamId":..,"revision":.. of a camera key grant, else empty.
std::string appendInput(const std::string& id, const std::string& operationId, const std::string& packetBase64,
                        int epoch, int revision, const std::string& bindingMembers);
std::string checkReceptionInput(const std::string& peerId);

}  // namespace app
