/*
 * Carries data channels over one SCTP association whose packets pass through the caller instead of
 * a network socket. Packets from the peer enter at handleInput, go through usrsctp and come back
 * by receiveCallback to onReceive, which joins message parts and queues closures that dispatch
 * later runs with no lock held. Outgoing packets take the reverse path through connOutput into
 * output_ until takeOutput collects them. The transport must be owned by a shared_ptr before
 * start(), since the registry and the channels hold weak references to it. Channels created before
 * the association is up keep their opening message in pendingOpen_.
 */
#include "rtc/sctp_transport.h"

#include <usrsctp.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "rtc/log.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

namespace rtc {

namespace {
// SCTP cannot carry a zero-length message, so the two Empty ids mark a one-byte placeholder that
// the receiver discards.
enum : uint32_t { kPpidDcep = 50, kPpidString = 51, kPpidBinary = 53, kPpidStringEmpty = 56, kPpidBinaryEmpty = 57 };
enum : uint8_t { kDcepAck = 0x02, kDcepOpen = 0x03 };

// Live transports by the address usrsctp knows them by. Callbacks take a strong reference and
// release the registry lock before calling in, so usrsctp's locks and ours never nest.
std::mutex gRegistryMutex;
std::map<void*, std::weak_ptr<SctpTransport>> gLive;

std::shared_ptr<SctpTransport> findLive(void* addr) {
  std::lock_guard<std::mutex> l(gRegistryMutex);
  auto it = gLive.find(addr);
  // lock() gives null once the last owner is gone, even while the entry is still in the map, so a
  // late callback is dropped instead of entering an object under destruction.
  return it == gLive.end() ? nullptr : it->second.lock();
}

// A packet for a transport that is gone is dropped but still reported as sent; to SCTP this looks
// like ordinary packet loss.
int connOutput(void* addr, void* buffer, size_t length, uint8_t, uint8_t) {
  if (auto t = findLive(addr)) t->onOutput(buffer, length);
  return 0;
}

int receiveCallback(struct socket*, union sctp_sockstore, void* data, size_t len, struct sctp_rcvinfo info, int flags,
                    void* ulp) {
  if (!data) return 1;
  if (auto t = findLive(ulp))
    t->onReceive(info.rcv_sid, ntohl(info.rcv_ppid), static_cast<const uint8_t*>(data), len,
                 (flags & MSG_NOTIFICATION) != 0, (flags & MSG_EOR) != 0);
  // usrsctp hands over ownership of the buffer, so it is freed even when no transport was found.
  // onReceive copies whatever it keeps.
  std::free(data);
  return 1;
}

// usrsctp's state is shared by the whole process, so it is set up once, however many transports
// start.
void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Port 0 turns off usrsctp's own UDP encapsulation; packets leave through connOutput.
    usrsctp_init(0, connOutput, nullptr);
    // The IP header's ECN bits are not visible under DTLS, and usrsctp_conninput is given 0 for
    // them.
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    // These three retransmission limits bound how long an unresponsive peer is retried before the
    // association is reported lost.
    usrsctp_sysctl_set_sctp_init_rtx_max_default(5);
    usrsctp_sysctl_set_sctp_path_rtx_max_default(5);
    usrsctp_sysctl_set_sctp_assoc_rtx_max_default(5);
    usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
    usrsctp_sysctl_set_sctp_max_chunks_on_queue(10 * 1024);
  });
}
}  // namespace

// ---------------------------------------------------------------------------------------------

DataChannel::DataChannel(std::weak_ptr<SctpTransport> t, uint16_t stream, std::string label, std::string protocol)
    : transport_(std::move(t)), stream_(stream), label_(std::move(label)), protocol_(std::move(protocol)) {}

bool DataChannel::send(const std::string& text) {
  auto t = transport_.lock();
  if (!t || !isOpen()) return false;
  // One zero byte stands in for the empty text; the peer goes by the id and ignores the byte.
  if (text.empty()) return t->sendMessage(stream_, kPpidStringEmpty, reinterpret_cast<const uint8_t*>("\0"), 1);
  return t->sendMessage(stream_, kPpidString, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool DataChannel::send(const binary& data) {
  auto t = transport_.lock();
  if (!t || !isOpen()) return false;
  if (data.empty()) return t->sendMessage(stream_, kPpidBinaryEmpty, reinterpret_cast<const uint8_t*>("\0"), 1);
  return t->sendMessage(stream_, kPpidBinary, data.data(), data.size());
}

// Resets the stream first, then runs the closed callback on the caller's thread. resetStream drops
// the transport's reference to this channel, so the caller must hold its own.
void DataChannel::close() {
  if (closed_) return;
  if (auto t = transport_.lock()) t->resetStream(stream_);
  deliverClosed();
}

// A callback set after the channel has opened runs at once, on this thread. openReported_ makes
// the event fire once, whichever of onOpen and deliverOpen gets the lock first.
void DataChannel::onOpen(std::function<void()> cb) {
  std::function<void()> late;
  {
    std::lock_guard<std::mutex> l(cbMutex_);
    openCb_ = std::move(cb);
    if (openCb_ && open_ && !closed_ && !openReported_) {
      openReported_ = true;
      late = openCb_;
    }
  }
  // Called outside cbMutex_, so the callback may itself set or reset callbacks without deadlock.
  if (late) late();
}
void DataChannel::onClosed(std::function<void()> cb) {
  std::lock_guard<std::mutex> l(cbMutex_);
  closedCb_ = std::move(cb);
}
void DataChannel::onMessage(std::function<void(Message)> cb) {
  std::lock_guard<std::mutex> l(cbMutex_);
  messageCb_ = std::move(cb);
}
// A callback that a deliver method has already copied out can still run after this returns.
void DataChannel::resetCallbacks() {
  std::lock_guard<std::mutex> l(cbMutex_);
  openCb_ = nullptr;
  closedCb_ = nullptr;
  messageCb_ = nullptr;
}

void DataChannel::deliverOpen() {
  // Set before taking the lock: an onOpen that slips in ahead then sees the channel open and
  // reports it itself. Set later, that callback could be missed.
  open_ = true;
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> l(cbMutex_);
    if (openCb_ && !openReported_) {
      openReported_ = true;
      cb = openCb_;
    }
  }
  if (cb) cb();
}

void DataChannel::deliverClosed() {
  open_ = false;
  // A local close, a reset by the peer and the transport's close can each arrive here; the first
  // one runs the callback and the others stop.
  if (closed_.exchange(true)) return;
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> l(cbMutex_);
    cb = closedCb_;
  }
  if (cb) cb();
}

void DataChannel::deliverMessage(Message m) {
  std::function<void(Message)> cb;
  {
    std::lock_guard<std::mutex> l(cbMutex_);
    cb = messageCb_;
  }
  if (cb) cb(std::move(m));
}

// ---------------------------------------------------------------------------------------------

SctpTransport::SctpTransport(bool dtlsClient, uint16_t localPort, uint16_t remotePort, std::function<void()> wake)
    : client_(dtlsClient),
      localPort_(localPort),
      remotePort_(remotePort),
      wake_(std::move(wake)),
      nextStream_(dtlsClient ? 0 : 1) {}

SctpTransport::~SctpTransport() { close(); }

// Registers the transport, configures the socket and begins the handshake. True means connecting,
// not connected: connected_ changes when onReceive sees SCTP_COMM_UP. After a failure, close() or
// the destructor undoes the registration.
bool SctpTransport::start() {
  initOnce();
  {
    std::lock_guard<std::mutex> l(gRegistryMutex);
    // The entry must exist before usrsctp_connect, which sends the first packet through
    // connOutput; without it findLive would fail and that packet would be lost.
    gLive[this] = weak_from_this();
  }
  usrsctp_register_address(this);
  sock_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, receiveCallback, nullptr, 0, this);
  if (!sock_) return false;
  usrsctp_set_non_blocking(sock_, 1);
  // Linger on with a zero timeout makes closing drop unsent data at once instead of waiting for
  // the peer.
  struct linger lg {
    1, 0
  };
  usrsctp_setsockopt(sock_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  struct sctp_assoc_value reset {};
  reset.assoc_id = SCTP_ALL_ASSOC;
  // Permits stream resets, which is how a single channel is closed while the association lives on.
  reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ;
  usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset);
  int on = 1;
  usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on);
  // Turns off Nagle-style bundling delay, so small messages leave at once.
  usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
  // onReceive depends on both events: the first drives connected_ and the pending opens, the
  // second tells it that the peer closed a channel.
  uint16_t events[] = {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT};
  for (uint16_t e : events) {
    struct sctp_event ev {};
    ev.se_assoc_id = SCTP_ALL_ASSOC;
    ev.se_on = 1;
    ev.se_type = e;
    usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_EVENT, &ev, sizeof ev);
  }
  struct sctp_initmsg init {};
  // A channel uses the same stream id in both directions, so the agreed stream count limits which
  // ids can carry data.
  init.sinit_num_ostreams = 1024;
  init.sinit_max_instreams = 1024;
  usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);
  struct sockaddr_conn local {};
  local.sconn_family = AF_CONN;
  local.sconn_port = htons(localPort_);
  // In AF_CONN mode the address is just a pointer. usrsctp passes it back to connOutput as addr,
  // so it must equal the key in gLive.
  local.sconn_addr = this;
  if (usrsctp_bind(sock_, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) return false;
  struct sockaddr_conn remote {};
  remote.sconn_family = AF_CONN;
  remote.sconn_port = htons(remotePort_);
  remote.sconn_addr = this;
  // Connects whatever the DTLS role is; SCTP itself resolves the case where both ends start a
  // handshake at once.
  int rc = usrsctp_connect(sock_, reinterpret_cast<struct sockaddr*>(&remote), sizeof remote);
  // The socket is non-blocking, so EINPROGRESS is the normal result here.
  bool ok = rc == 0 || errno == EINPROGRESS;
  // Replayed in arrival order, and after connect so that a bound socket exists to take them.
  for (auto& p : early_) usrsctp_conninput(this, p.data(), p.size(), 0);
  early_.clear();
  return ok;
}

void SctpTransport::close() {
  {
    std::lock_guard<std::mutex> l(gRegistryMutex);
    // The erase runs first in the condition, so the entry goes in every case. The early return is
    // for a repeated close; a start() that failed before getting a socket still has its entry and
    // goes on to deregister.
    if (!gLive.erase(this) && !sock_) return;
  }
  if (sock_) {
    usrsctp_shutdown(sock_, SHUT_RDWR);
    usrsctp_close(sock_);
    sock_ = nullptr;
  }
  usrsctp_deregister_address(this);
  std::lock_guard<std::mutex> l(channelMutex_);
  for (auto& [sid, ch] : channels_) {
    auto c = ch;
    std::lock_guard<std::mutex> q(queueMutex_);
    // Queued instead of called because channelMutex_ is held here and a closed callback may call
    // createChannel, which locks it. A later dispatch runs them.
    deliveries_.push_back([c] { c->deliverClosed(); });
  }
  channels_.clear();
}

void SctpTransport::handleInput(const binary& packet) {
  // Packets that come with the last DTLS flight, before start(), wait: usrsctp is not set up yet.
  if (!sock_) {
    // The cap bounds memory if start() is slow; SCTP retransmits what is dropped.
    if (early_.size() < 64) early_.push_back(packet);
    return;
  }
  usrsctp_conninput(this, packet.data(), packet.size(), 0);
}

std::deque<binary> SctpTransport::takeOutput() {
  std::lock_guard<std::mutex> l(queueMutex_);
  std::deque<binary> out;
  out.swap(output_);
  return out;
}

// Copies the packet, as the buffer belongs to usrsctp, and calls wake_ after releasing queueMutex_
// so that the handler can call takeOutput.
void SctpTransport::onOutput(const void* data, size_t size) {
  {
    std::lock_guard<std::mutex> l(queueMutex_);
    auto* p = static_cast<const uint8_t*>(data);
    output_.emplace_back(p, p + size);
  }
  if (wake_) wake_();
}

// The DTLS client takes even stream ids and the server odd ones, so both ends can create channels
// without colliding. Steps of 2 keep the parity: a client uses 0, 2, 4, skipping ids the peer has
// occupied.
std::shared_ptr<DataChannel> SctpTransport::createChannel(const std::string& label, const std::string& protocol) {
  std::lock_guard<std::mutex> l(channelMutex_);
  while (channels_.count(nextStream_)) nextStream_ = static_cast<uint16_t>(nextStream_ + 2);
  uint16_t sid = nextStream_;
  nextStream_ = static_cast<uint16_t>(nextStream_ + 2);
  auto ch = std::make_shared<DataChannel>(weak_from_this(), sid, label, protocol);
  channels_[sid] = ch;
  // Type, channel type (reliable, ordered), priority, reliability parameter, label and protocol lengths.
  std::string lab = label.substr(0, 0xFFFF), pro = protocol.substr(0, 0xFFFF);
  // The lengths sit at bytes 8 and 10 and the strings start at byte 12. Label "chat" with no
  // protocol gives 16 bytes with 4 at offset 8. The strings are cut to 65535 bytes because the
  // length fields have 16 bits.
  binary open{kDcepOpen, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  wr16(open.data() + 8, static_cast<uint16_t>(lab.size()));
  wr16(open.data() + 10, static_cast<uint16_t>(pro.size()));
  putBytes(open, lab);
  putBytes(open, pro);
  pendingOpen_.emplace_back(sid, std::move(open));
  if (connected_) openPending();
  return ch;
}

void SctpTransport::openPending() {
  while (!pendingOpen_.empty()) {
    auto [sid, msg] = std::move(pendingOpen_.front());
    pendingOpen_.pop_front();
    sendMessage(sid, kPpidDcep, msg.data(), msg.size());
  }
}

bool SctpTransport::sendMessage(uint16_t stream, uint32_t ppid, const uint8_t* data, size_t size) {
  if (!sock_) return false;
  struct sctp_sendv_spa spa {};
  spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
  spa.sendv_sndinfo.snd_sid = stream;
  // The id travels in network order; receiveCallback converts it back.
  spa.sendv_sndinfo.snd_ppid = htonl(ppid);
  spa.sendv_sndinfo.snd_flags = SCTP_EOR;
  ssize_t n = usrsctp_sendv(sock_, data, size, nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0);
  // A full send buffer fails here instead of blocking, and the message is not kept for another
  // try.
  if (n < 0)
    log(LogLevel::Warning, "SCTP send failed on stream " + std::to_string(stream) + ": errno " + std::to_string(errno));
  return n >= 0;
}

void SctpTransport::resetStream(uint16_t stream) {
  if (!sock_) return;
  // The struct ends in a variable-length list, so room for one stream id is added.
  size_t len = sizeof(struct sctp_reset_streams) + sizeof(uint16_t);
  binary buf(len);
  auto* r = reinterpret_cast<struct sctp_reset_streams*>(buf.data());
  r->srs_assoc_id = SCTP_ALL_ASSOC;
  // A reset covers one direction; the peer resets its own side in response.
  r->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  r->srs_number_streams = 1;
  r->srs_stream_list[0] = stream;
  usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_RESET_STREAMS, r, socklen_t(len));
  // Callers must not hold channelMutex_, which is not recursive. Once the entry is erased,
  // onReceive drops further messages on this stream.
  std::lock_guard<std::mutex> l(channelMutex_);
  channels_.erase(stream);
}

void SctpTransport::handleDcep(uint16_t stream, const uint8_t* data, size_t size) {
  if (size < 1) return;
  if (data[0] == kDcepOpen) {
    if (size < 12) return;
    size_t labelLen = rd16(data + 8), protoLen = rd16(data + 10);
    // Checked against the bytes after the fixed part; size is at least 12 here, so the subtraction
    // cannot wrap. A 16-byte message allows 4 bytes of label and protocol together.
    if (labelLen + protoLen > size - 12) return;
    std::string label(reinterpret_cast<const char*>(data + 12), labelLen);
    std::string proto(reinterpret_cast<const char*>(data + 12 + labelLen), protoLen);
    auto ch = std::make_shared<DataChannel>(weak_from_this(), stream, label, proto);
    {
      std::lock_guard<std::mutex> l(channelMutex_);
      // Stored before the acknowledgement goes out, so that messages following on this stream find
      // their channel.
      channels_[stream] = ch;
    }
    uint8_t ack = kDcepAck;
    sendMessage(stream, kPpidDcep, &ack, 1);
    ch->setOpen();
    // Both entries are queued under one lock, so one dispatch takes them together and announces
    // the channel before its open event.
    std::lock_guard<std::mutex> q(queueMutex_);
    incomingChannels_.push_back(ch);
    deliveries_.push_back([ch] { ch->deliverOpen(); });
  } else if (data[0] == kDcepAck) {
    std::shared_ptr<DataChannel> ch;
    {
      std::lock_guard<std::mutex> l(channelMutex_);
      auto it = channels_.find(stream);
      if (it != channels_.end()) ch = it->second;
    }
    // The channel may have been closed locally while its open message was in flight.
    if (!ch) return;
    ch->setOpen();
    std::lock_guard<std::mutex> q(queueMutex_);
    deliveries_.push_back([ch] { ch->deliverOpen(); });
  }
}

void SctpTransport::onReceive(uint16_t stream, uint32_t ppid, const uint8_t* data, size_t size, bool notification,
                              bool endOfRecord) {
  // Large messages arrive in parts; the last one carries the end-of-record flag.
  binary joined;
  {
    std::lock_guard<std::mutex> l(partialMutex_);
    if (!endOfRecord) {
      if (oversized_.count(stream)) return;
      auto& part = partial_[stream];
      // Checked before appending, so the stored parts of one message stay within kMaxMessage.
      if (part.size() + size > kMaxMessage) {  // too large: dropped up to its end of record
        partial_.erase(stream);
        oversized_.insert(stream);
      } else {
        part.insert(part.end(), data, data + size);
      }
      return;
    }
    // erase both tests and clears the mark, so the next message on this stream is accepted again.
    // The notification tests here and below keep an event from ending a partial message that has
    // the same stream number.
    if (!notification && oversized_.erase(stream)) return;  // the last part of a dropped message
    auto pit = partial_.find(stream);
    if (pit != partial_.end() && !notification) {
      joined = std::move(pit->second);
      partial_.erase(pit);
      joined.insert(joined.end(), data, data + size);
      // data now points into joined, which lives until this method returns.
      data = joined.data();
      size = joined.size();
    }
  }
  if (notification) {
    if (size < 8) return;  // notification header
    auto* n = reinterpret_cast<const union sctp_notification*>(data);
    if (n->sn_header.sn_type == SCTP_ASSOC_CHANGE && size >= sizeof(struct sctp_assoc_change)) {
      if (n->sn_assoc_change.sac_state == SCTP_COMM_UP) {
        connected_ = true;
        log(LogLevel::Info, "SCTP association up");
        openPending();
      } else if (n->sn_assoc_change.sac_state == SCTP_COMM_LOST || n->sn_assoc_change.sac_state == SCTP_SHUTDOWN_COMP) {
        connected_ = false;
      }
    } else if (n->sn_header.sn_type == SCTP_STREAM_RESET_EVENT && size >= sizeof(struct sctp_stream_reset_event)) {
      const auto& e = n->sn_strreset_event;
      // The declared length must fit the received bytes and cover the fixed part, or the
      // subtraction below would wrap. With a 12-byte fixed part, a length of 16 yields two stream
      // ids.
      if (e.strreset_length > size || e.strreset_length < sizeof(struct sctp_stream_reset_event)) return;
      size_t count = (e.strreset_length - sizeof(struct sctp_stream_reset_event)) / sizeof(uint16_t);
      for (size_t i = 0; i < count; ++i) {
        uint16_t sid = e.strreset_stream_list[i];
        std::shared_ptr<DataChannel> ch;
        {
          std::lock_guard<std::mutex> l(channelMutex_);
          auto it = channels_.find(sid);
          // A channel closed locally has already left the map, so the peer's answering reset ends
          // here instead of starting another round.
          if (it == channels_.end()) continue;
          ch = it->second;
          // This flag means the peer reset its sending side; events about our own outgoing reset
          // are skipped. The block ends before resetStream because that locks channelMutex_ again.
          if (e.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) {
            channels_.erase(it);
          } else {
            continue;
          }
        }
        // The peer closed its side: close ours too.
        resetStream(sid);
        std::lock_guard<std::mutex> q(queueMutex_);
        deliveries_.push_back([ch] { ch->deliverClosed(); });
      }
    }
    if (wake_) wake_();
    return;
  }
  if (ppid == kPpidDcep) {
    log(LogLevel::Debug, "DCEP message on stream " + std::to_string(stream));
    handleDcep(stream, data, size);
    if (wake_) wake_();
    return;
  }
  std::shared_ptr<DataChannel> ch;
  {
    std::lock_guard<std::mutex> l(channelMutex_);
    auto it = channels_.find(stream);
    if (it != channels_.end()) ch = it->second;
  }
  if (!ch) return;
  DataChannel::Message m;
  // The id alone decides the type, so the placeholder byte of an empty message is dropped. Ids not
  // listed here are delivered as binary.
  if (ppid == kPpidString)
    m = std::string(reinterpret_cast<const char*>(data), size);
  else if (ppid == kPpidStringEmpty)
    m = std::string();
  else if (ppid == kPpidBinaryEmpty)
    m = binary();
  else
    m = binary(data, data + size);
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    // Capturing ch keeps the channel alive until the message is delivered, even if its stream is
    // reset first.
    deliveries_.push_back([ch, m = std::move(m)]() mutable { ch->deliverMessage(std::move(m)); });
  }
  if (wake_) wake_();
}

// Swaps the queues out under the lock and runs the calls without it, so callbacks may send, close
// or create channels. Work queued meanwhile waits for the next dispatch.
void SctpTransport::dispatch(const std::function<void(std::shared_ptr<DataChannel>)>& onChannel) {
  std::deque<std::function<void()>> calls;
  std::deque<std::shared_ptr<DataChannel>> incoming;
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    calls.swap(deliveries_);
    incoming.swap(incomingChannels_);
  }
  // New channels come first so that onChannel can attach callbacks before the open event and
  // messages of the same batch run.
  for (auto& ch : incoming)
    if (onChannel) onChannel(ch);
  for (auto& c : calls) c();
}

}  // namespace rtc
