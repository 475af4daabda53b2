// WebSocket client (RFC 6455) over TCP or TLS, with its own I/O thread. Callbacks run on that
// thread; they may call send() and close() but must not destroy the WebSocket.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "rtc/byte_io.h"

namespace rtc {

using message_variant = std::variant<binary, std::string>;

class WebSocket {
 public:
  struct Configuration {
    bool disableTlsVerification = false;                         // certificate and host-name check
    std::optional<std::chrono::milliseconds> connectionTimeout;  // TCP, TLS and upgrade; 10 s when unset
    std::optional<std::string> caCertificatePemFile;             // trusted roots; system default when unset
    std::optional<std::chrono::milliseconds> pingInterval;       // keep-alive pings; off when unset
    size_t maxMessageSize = 16 * 1024 * 1024;
  };
  enum class State { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

  WebSocket();
  explicit WebSocket(Configuration config);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // ws://host[:port]/path?query or wss://...; throws std::invalid_argument for other URLs.
  void open(const std::string& url);
  // Starts the close handshake; onClosed follows. Safe from any thread, also from a callback.
  void close();
  bool send(const binary& data);
  bool send(const std::string& text);
  bool send(const uint8_t* data, size_t size);

  State readyState() const;
  bool isOpen() const { return readyState() == State::Open; }
  bool isClosed() const { return readyState() == State::Closed; }

  void onOpen(std::function<void()> cb);
  void onClosed(std::function<void()> cb);
  void onError(std::function<void(std::string)> cb);
  void onMessage(std::function<void(message_variant)> cb);
  void resetCallbacks();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

struct ParsedUrl {
  bool secure = false;
  std::string host;  // without brackets for IPv6
  uint16_t port = 0;
  std::string path;  // path and query, "/" at least
  std::string hostHeader;
};
std::optional<ParsedUrl> parseWsUrl(const std::string& url);

}  // namespace rtc
