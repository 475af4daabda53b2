#include <cstddef>
#include <cstdint>

#include "rtc/ice_agent.h"

// One connected-looking agent fed the input as datagrams from its remote peer and from its TURN
// server; the first byte picks the source, the rest is split at its second byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  rtc::IceAgent agent("ufrag", "password-password-1234", data[0] & 1, 42);
  rtc::Address local = *rtc::Address::parseIp("192.0.2.1", 4000);
  rtc::Address remote = *rtc::Address::parseIp("192.0.2.2", 5000);
  rtc::Address turn = *rtc::Address::parseIp("192.0.2.3", 3478);
  agent.addLocalSocket(0, local);
  agent.addTurnServer({turn, "user", "pass"});
  agent.gather(0);
  agent.setRemoteCredentials("rfrag", "remote-password-123456", data[0] & 2);
  agent.addRemoteCandidate(rtc::Candidate::make("1", 1, 100, remote, rtc::Candidate::Type::Host, std::nullopt, "0"), 0);
  agent.handleTimeout(10);
  const rtc::Address& from = (data[0] & 4) ? turn : remote;
  size_t split = std::min<size_t>(data[1], size - 2);
  agent.handlePacket(0, from, data + 2, split, 20);
  agent.handlePacket(0, from, data + 2 + split, size - 2 - split, 30);
  agent.handleTimeout(40000);
  while (agent.pollTransmit()) {}
  while (agent.pollEvent()) {}
  return 0;
}
