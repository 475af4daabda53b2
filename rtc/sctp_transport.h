// SCTP over DTLS (RFC 8261) with usrsctp in its AF_CONN mode, carrying data channels. usrsctp runs
// its own timer thread; packets it produces and messages it delivers are queued here and drained by
// the peer connection's I/O thread, so no library lock is ever taken from a usrsctp callback.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "rtc/byte_io.h"
#include "rtc/data_channel.h"

struct socket;

namespace rtc {

class SctpTransport : public std::enable_shared_from_this<SctpTransport> {
 public:
  // wake: called (from any thread) when packets or messages are queued.
  SctpTransport(bool dtlsClient, uint16_t localPort, uint16_t remotePort, std::function<void()> wake);
  ~SctpTransport();
  SctpTransport(const SctpTransport&) = delete;
  SctpTransport& operator=(const SctpTransport&) = delete;

  bool start();
  void close();

  // A decrypted DTLS record payload from the peer.
  void handleInput(const binary& packet);
  // Packets to encrypt and send, in order.
  std::deque<binary> takeOutput();

  // Local channel; opened (DCEP) as soon as the association is up.
  std::shared_ptr<DataChannel> createChannel(const std::string& label, const std::string& protocol);
  bool sendMessage(uint16_t stream, uint32_t ppid, const uint8_t* data, size_t size);
  void resetStream(uint16_t stream);

  // Runs queued deliveries; calls onChannel for channels the peer opened. Not under any lock.
  void dispatch(const std::function<void(std::shared_ptr<DataChannel>)>& onChannel);
  bool connected() const { return connected_; }

  // usrsctp entry points.
  void onOutput(const void* data, size_t size);
  void onReceive(uint16_t stream, uint32_t ppid, const uint8_t* data, size_t size, bool notification, bool endOfRecord);
  static constexpr size_t kMaxMessage = 16 * 1024 * 1024;

 private:
  void handleDcep(uint16_t stream, const uint8_t* data, size_t size);
  void openPending();

  bool client_;
  uint16_t localPort_, remotePort_;
  std::function<void()> wake_;
  struct socket* sock_ = nullptr;
  std::mutex queueMutex_;
  std::deque<binary> output_;
  std::deque<binary> early_;  // input that arrived before start()
  std::deque<std::function<void()>> deliveries_;
  std::deque<std::shared_ptr<DataChannel>> incomingChannels_;
  std::mutex channelMutex_;
  std::map<uint16_t, std::shared_ptr<DataChannel>> channels_;
  std::deque<std::pair<uint16_t, binary>> pendingOpen_;  // DCEP OPEN to send once connected
  uint16_t nextStream_;
  std::mutex partialMutex_;
  std::map<uint16_t, binary> partial_;  // message parts until the end of record
  std::set<uint16_t> oversized_;        // streams whose current message is being dropped
  bool connected_ = false;
};

}  // namespace rtc
