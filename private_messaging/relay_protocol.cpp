/*
 * Builds the text of relay requests: an input function makes one JSON object, and relayRequest
 * wraps it as the body and adds the path and header lines. Plain strings and integers go through
 * jsonObject, while arrays and nested objects are written as text and joined on with
 * appendJsonMembers. The callback and liveness flag stay at their defaults here, for the caller to
 * fill in before sending.
 */
#include "private_messaging/relay_protocol.h"

#include "base/json.h"
#include "private_messaging/private_helpers.h"

namespace app {

// The input goes in unquoted, so it must be complete JSON: {"id":"7"} becomes
// {"input":{"id":"7"}}. Each header line ends with CRLF, the last one too, and the session id and
// token must contain no line breaks.
RelayRequest relayRequest(std::string_view operation, std::string_view inputText, std::string_view sessionId,
                          std::string_view privateToken) {
  RelayRequest r;
  r.path = std::string(kRelayPath) + std::string(operation);
  r.body = "{\"input\":" + std::string(inputText) + "}";
  r.extraHeaders = "X-Ivra-Session-Id: " + std::string(sessionId) +
                   "\r\nX-Ivra-Private-Token: " + std::string(privateToken) + "\r\nX-Ivra-Private-Text-Limit: 350\r\n";
  return r;
}

std::string registerInput(const std::string& publicKey) { return jsonObject({{"publicKey", publicKey}}); }

std::string createInput(const std::string& operationId, const std::vector<std::string>& peers,
                        const std::string& roomGroupId) {
  std::vector<std::pair<std::string, std::string>> strings{{"operationId", operationId}};
  // An empty group id leaves the member out instead of sending an empty string.
  if (!roomGroupId.empty()) strings.emplace_back("roomGroupId", roomGroupId);
  return appendJsonMembers(jsonObject(strings), "\"peers\":" + jsonStringArray(peers));
}

std::string closeInput(const std::string& id, const std::string& reason) {
  if (reason.empty()) return jsonObject({{"id", id}});
  return jsonObject({{"id", id}, {"reason", reason}});
}

std::string acceptInput(const std::string& id, const std::string& keyPackage) {
  return jsonObject({{"id", id}, {"keyPackage", keyPackage}});
}

std::string readInput(const std::string& id, int after) { return jsonObject({{"id", id}}, {{"after", after}}); }

std::string transitionInput(const std::string& id, const std::string& operationId, const std::string& commitBase64,
                            const std::vector<std::string>& memberDevices,
                            const std::vector<std::pair<std::string, std::string>>& welcomes) {
  // The pairs become one object keyed by their first string: ("d1","AA") and ("d2","BB") give
  // {"d1":"AA","d2":"BB"}, and an empty list gives {}. The keys are not checked for duplicates.
  std::string w = "{";
  for (size_t i = 0; i < welcomes.size(); ++i) {
    if (i) w.push_back(',');
    w += jsonQuote(welcomes[i].first) + ":" + jsonQuote(welcomes[i].second);
  }
  w.push_back('}');
  return appendJsonMembers(
      jsonObject({{"id", id}, {"operationId", operationId}, {"commit", commitBase64}}, {{"epoch", 0}, {"revision", 0}}),
      "\"members\":" + jsonStringArray(memberDevices) + ",\"welcomes\":" + w);
}

std::string headInput(const std::string& id) { return jsonObject({{"id", id}}); }

std::string appendInput(const std::string& id, const std::string& operationId, const std::string& packetBase64,
                        int epoch, int revision, const std::string& bindingMembers) {
  std::string text = jsonObject({{"id", id}, {"operationId", operationId}, {"packet", packetBase64}},
                                {{"epoch", epoch}, {"revision", revision}});
  if (bindingMembers.empty()) return text;
  // The braces are added here, so bindingMembers must be bare members such as
  // "streamId":"s","revision":2.
  return appendJsonMembers(text, "\"cameraBinding\":{" + bindingMembers + "}");
}

std::string checkReceptionInput(const std::string& peerId) { return jsonObject({{"peerId", peerId}}); }

}  // namespace app
