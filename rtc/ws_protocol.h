// WebSocket client protocol (RFC 6455) without I/O: the opening handshake, framing with masking,
// fragmentation, ping/pong and the close handshake. Bytes from the transport go into receive();
// bytes to write come out of takeOutput().
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "rtc/byte_io.h"

namespace rtc {

class WsProtocol {
 public:
  enum class State { Handshake, Open, Closing, Closed };
  struct Event {
    enum class Kind { Open, Binary, Text, Ping, Pong, Closed, Error } kind;
    binary data;        // payload of messages
    int closeCode = 0;  // for Closed
    std::string text;   // reason or error text
  };

  // Largest message accepted (after reassembly); larger ones fail the connection with 1009.
  explicit WsProtocol(size_t maxMessage = 16 * 1024 * 1024);

  // Starts the handshake: queues the HTTP upgrade request for host[:port] and path (with query).
  // key is the Sec-WebSocket-Key; empty = 16 random bytes (tests pass a fixed one).
  void start(const std::string& hostHeader, const std::string& pathAndQuery, const std::string& key = {});

  void receive(const uint8_t* data, size_t size);
  std::optional<Event> nextEvent();

  bool sendBinary(const uint8_t* data, size_t size);
  bool sendText(const std::string& text);
  bool sendPing(const binary& payload = {});
  // Starts the close handshake (1000 unless told); Closed follows when the server answers.
  void close(int code = 1000, const std::string& reason = "");

  binary takeOutput();
  bool hasOutput() const { return !out_.empty(); }
  State state() const { return state_; }

  // The fragment size used for outgoing messages (messages larger than this are fragmented).
  void setFragmentSize(size_t n) { fragment_ = n ? n : 1; }

  static std::string acceptKey(const std::string& key);

 private:
  void parseHandshake();
  void parseFrames();
  void fail(int code, const std::string& why);
  void writeFrame(uint8_t opcode, bool fin, const uint8_t* data, size_t size);
  void emit(Event::Kind k, binary data = {}, int code = 0, std::string text = {});

  State state_ = State::Handshake;
  size_t maxMessage_;
  size_t fragment_ = 64 * 1024;
  std::string key_;
  binary in_, out_;
  std::deque<Event> events_;
  // Reassembly of a fragmented message.
  bool inMessage_ = false;
  uint8_t messageOpcode_ = 0;
  binary message_;
  bool closeSent_ = false;
};

}  // namespace rtc
