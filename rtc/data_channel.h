// WebRTC data channels (RFC 8831, opened with DCEP, RFC 8832) on the connection's SCTP association.
// Only when the connection was configured with enableDataChannels.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "rtc/byte_io.h"

namespace rtc {

class SctpTransport;

class DataChannel {
 public:
  using Message = std::variant<binary, std::string>;
  DataChannel(std::weak_ptr<SctpTransport> transport, uint16_t stream, std::string label, std::string protocol);

  std::string label() const { return label_; }
  std::string protocol() const { return protocol_; }
  uint16_t stream() const { return stream_; }
  bool isOpen() const { return open_ && !closed_; }
  bool isClosed() const { return closed_; }

  bool send(const std::string& text);
  bool send(const binary& data);
  void close();

  // A channel that is already open when its first open listener is set reports it to that listener
  // at once (on the caller's thread): the open is reported exactly once, however the two race.
  void onOpen(std::function<void()> cb);
  void onClosed(std::function<void()> cb);
  void onMessage(std::function<void(Message)> cb);
  void resetCallbacks();

  // Called by the transport, never with its locks held.
  void deliverOpen();
  void deliverClosed();
  void deliverMessage(Message m);
  void setOpen() { open_ = true; }

 private:
  std::weak_ptr<SctpTransport> transport_;
  uint16_t stream_;
  std::string label_, protocol_;
  std::atomic<bool> open_{false}, closed_{false};
  std::mutex cbMutex_;
  std::function<void()> openCb_, closedCb_;
  bool openReported_ = false;  // guarded by cbMutex_
  std::function<void(Message)> messageCb_;
};

}  // namespace rtc
