#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtc/ws_protocol.h"

// The first input byte picks the path: 0 feeds the input as the server's handshake reply; any other
// value completes a valid handshake and feeds the rest as frames, split at that byte's position.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  rtc::WsProtocol ws(1 << 16);
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  ws.start("h", "/", key);
  ws.takeOutput();
  if (data[0] == 0) {
    ws.receive(data + 1, size - 1);
  } else {
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        rtc::WsProtocol::acceptKey(key) + "\r\n\r\n";
    ws.receive(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    size_t split = std::min<size_t>(data[0], size - 1);
    ws.receive(data + 1, split);
    ws.receive(data + 1 + split, size - 1 - split);
    ws.sendBinary(data, size);
  }
  while (ws.nextEvent()) {}
  ws.takeOutput();
  return 0;
}
