/*
 * Turns the byte stream of a client connection into queued events and send calls into masked
 * frames. After start() has queued the request, receive() appends to in_, and parseHandshake() and
 * then parseFrames() take whole units from its front, leaving a partial one for the next call.
 * state_ steers both directions: frames are parsed in Open and Closing, while messages and pings
 * are sent only in Open. Parsing can itself queue output, such as a pong or a close reply, so
 * takeOutput() is needed after receive() as well as after sending.
 */
#include "rtc/ws_protocol.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/text.h"
#include "rtc/text_util.h"

namespace rtc {

namespace {
// Limit in bytes on what is buffered while the blank line ending the response header has not
// arrived.
constexpr size_t kMaxHandshake = 16 * 1024;
enum Opcode : uint8_t { kCont = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };
}  // namespace

WsProtocol::WsProtocol(size_t maxMessage) : maxMessage_(maxMessage) {}

// Hashes the key as its base64 text, not decoded, followed by the fixed GUID of the protocol. The
// 20-byte SHA-1 digest becomes 28 base64 characters.
std::string WsProtocol::acceptKey(const std::string& key) {
  std::string s = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  return app::base64Encode(md, sizeof md);
}

void WsProtocol::start(const std::string& host, const std::string& path, const std::string& key) {
  if (key.empty()) {
    uint8_t nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    key_ = app::base64Encode(nonce, sizeof nonce);
  } else {
    // Kept in key_ because parseHandshake() needs it to check the server's Sec-WebSocket-Accept.
    key_ = key;
  }
  std::string req = "GET " + (path.empty() ? std::string("/") : path) + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
                    "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: ivra-rtc\r\n\r\n";
  putBytes(out_, req);
}

void WsProtocol::emit(Event::Kind k, binary data, int code, std::string text) {
  events_.push_back(Event{k, std::move(data), code, std::move(text)});
}

std::optional<WsProtocol::Event> WsProtocol::nextEvent() {
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

binary WsProtocol::takeOutput() {
  binary o;
  // Swapping leaves out_ empty, so each queued byte is handed out once.
  o.swap(out_);
  return o;
}

// Ends the connection at once and queues Error, then Closed, with the same code. A close frame
// goes out only from Open: during the handshake the peer does not expect frames yet, and in
// Closing one was already sent.
void WsProtocol::fail(int code, const std::string& why) {
  if (state_ == State::Closed) return;
  if (state_ == State::Open && !closeSent_) {
    // The code travels high byte first: 1002 is 0x03EA and goes out as 03 EA.
    uint8_t c[2] = {uint8_t(code >> 8), uint8_t(code)};
    writeFrame(kClose, true, c, 2);
    closeSent_ = true;
  }
  state_ = State::Closed;
  // This invalidates positions and pointers into in_, so the parsers return right after calling
  // fail().
  in_.clear();
  emit(Event::Kind::Error, {}, code, why);
  emit(Event::Kind::Closed, {}, code, why);
}

void WsProtocol::receive(const uint8_t* data, size_t size) {
  if (state_ == State::Closed) return;
  in_.insert(in_.end(), data, data + size);
  if (state_ == State::Handshake) parseHandshake();
  // Not an else: the bytes that complete the handshake may already carry the first frames. Closing
  // is parsed too, to find the server's close frame.
  if (state_ == State::Open || state_ == State::Closing) parseFrames();
}

void WsProtocol::parseHandshake() {
  static const char kEnd[] = "\r\n\r\n";
  // kEnd + 4 leaves out the string's terminating zero.
  auto it = std::search(in_.begin(), in_.end(), kEnd, kEnd + 4);
  if (it == in_.end()) {
    if (in_.size() > kMaxHandshake) fail(1002, "handshake too long");
    return;
  }
  std::string head(in_.begin(), it);
  // Whatever follows the blank line is frame data and stays in in_ for parseFrames().
  in_.erase(in_.begin(), it + 4);
  size_t lineEnd = head.find("\r\n");
  std::string status = head.substr(0, lineEnd);
  auto w = splitWords(status);
  if (w.size() < 2 || !startsWith(w[0], "HTTP/1.") || w[1] != "101") {
    fail(1002, "handshake refused: " + status.substr(0, 80));
    return;
  }
  bool upgrade = false, connection = false, accepted = false;
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    // The last header line has no CRLF left, since the search cut it off; pos then passes the end
    // and the loop stops.
    if (e == std::string::npos) e = head.size();
    std::string_view line(head.data() + pos, e - pos);
    pos = e + 2;
    size_t c = line.find(':');
    if (c == std::string_view::npos) continue;
    std::string name = asciiLower(trimView(line.substr(0, c)));
    std::string_view value = trimView(line.substr(c + 1));
    if (name == "upgrade")
      upgrade = iequals(value, "websocket");
    else if (name == "connection")
      connection = asciiLower(value).find("upgrade") != std::string::npos;
    else if (name == "sec-websocket-accept")
      accepted = value == acceptKey(key_);
    else if (name == "sec-websocket-extensions" && !value.empty()) {
      // start() offers no extensions, so a server that names one would use framing this parser
      // does not know.
      fail(1002, "unrequested extension");
      return;
    }
  }
  if (!upgrade || !connection || !accepted) {
    fail(1002, "bad handshake response");
    return;
  }
  state_ = State::Open;
  emit(Event::Kind::Open);
}

// Handles every complete frame in in_. pos moves only past whole frames, so each break leaves the
// unfinished one, header included, to be parsed afresh when more bytes arrive.
void WsProtocol::parseFrames() {
  size_t pos = 0;
  while (state_ != State::Closed) {
    size_t avail = in_.size() - pos;
    if (avail < 2) break;
    const uint8_t* p = in_.data() + pos;
    bool fin = p[0] & 0x80;
    uint8_t rsv = p[0] & 0x70, op = p[0] & 0x0F;
    bool masked = p[1] & 0x80;
    uint64_t len = p[1] & 0x7F;
    size_t hdr = 2;
    // Lengths up to 125 stand in the second byte itself; 126 and 127 announce a 16-bit or 64-bit
    // length. A 300-byte payload comes as 126, 01, 2C.
    if (len == 126) {
      if (avail < 4) break;
      len = rd16(p + 2);
      hdr = 4;
    } else if (len == 127) {
      if (avail < 10) break;
      len = rd64(p + 2);
      hdr = 10;
      if (len >> 63) {
        fail(1002, "bad length");
        return;
      }
    }
    if (rsv) {
      fail(1002, "reserved bits set");
      return;
    }
    if (masked) {
      fail(1002, "masked frame from server");
      return;
    }
    bool control = op & 0x08;
    if (control && (!fin || len > 125)) {
      fail(1002, "bad control frame");
      return;
    }
    if (op != kCont && op != kText && op != kBinary && op != kClose && op != kPing && op != kPong) {
      fail(1002, "unknown opcode");
      return;
    }
    // Tested before the payload has arrived, so an oversized frame fails on its header instead of
    // being buffered. Fragments count together with what message_ already holds.
    if (len > maxMessage_ || (!control && message_.size() + len > maxMessage_)) {
      fail(1009, "message too big");
      return;
    }
    // The subtraction cannot wrap: the checks above ensured that avail covers the header.
    if (avail - hdr < len) break;
    const uint8_t* payload = p + hdr;
    size_t n = size_t(len);
    pos += hdr + n;
    if (control) {
      if (op == kPing) {
        emit(Event::Kind::Ping, binary(payload, payload + n));
        // The pong repeats the ping's payload; once our close frame is out, nothing more may
        // follow it.
        if (state_ == State::Open) writeFrame(kPong, true, payload, n);
      } else if (op == kPong) {
        emit(Event::Kind::Pong, binary(payload, payload + n));
      } else {
        // 1005 stands for "no code given" and must not appear on the wire, so the reply then has
        // an empty payload.
        int code = n >= 2 ? rd16(payload) : 1005;
        std::string reason = n > 2 ? std::string(payload + 2, payload + n) : "";
        if (!closeSent_) {
          uint8_t c[2] = {uint8_t(code >> 8), uint8_t(code)};
          writeFrame(kClose, true, c, code == 1005 ? 0 : 2);
          closeSent_ = true;
        }
        state_ = State::Closed;
        emit(Event::Kind::Closed, {}, code, reason);
        in_.clear();
        // Returns past the final erase, because pos no longer fits the cleared buffer.
        return;
      }
      continue;
    }
    if (state_ == State::Closing) continue;  // data after our close is dropped
    if (op == kCont) {
      if (!inMessage_) {
        fail(1002, "continuation without a message");
        return;
      }
    } else {
      if (inMessage_) {
        fail(1002, "new message inside a fragmented one");
        return;
      }
      inMessage_ = true;
      messageOpcode_ = op;
      message_.clear();
    }
    message_.insert(message_.end(), payload, payload + n);
    if (fin) {
      inMessage_ = false;
      emit(messageOpcode_ == kText ? Event::Kind::Text : Event::Kind::Binary, std::move(message_));
      // A moved-from vector has no promised content; a fresh one makes the size check of the next
      // message start from zero.
      message_ = binary();
    }
  }
  in_.erase(in_.begin(), in_.begin() + long(std::min(pos, in_.size())));
}

// Appends one frame to out_ with the shortest length form and the masking required of clients. A
// final text frame of 5 bytes starts with 81 85.
void WsProtocol::writeFrame(uint8_t opcode, bool fin, const uint8_t* data, size_t size) {
  put8(out_, uint8_t((fin ? 0x80 : 0) | opcode));
  if (size < 126) {
    put8(out_, uint8_t(0x80 | size));
  } else if (size <= 0xFFFF) {
    put8(out_, 0x80 | 126);
    put16(out_, uint16_t(size));
  } else {
    put8(out_, 0x80 | 127);
    put64(out_, uint64_t(size));
  }
  uint8_t mask[4];
  RAND_bytes(mask, 4);
  putBytes(out_, mask, 4);
  size_t start = out_.size();
  out_.resize(start + size);
  for (size_t i = 0; i < size; ++i) out_[start + i] = data[i] ^ mask[i & 3];
}

static bool sendMessage(WsProtocol& ws, uint8_t opcode, const uint8_t* data, size_t size, size_t fragment,
                        const std::function<void(uint8_t, bool, const uint8_t*, size_t)>& write) {
  (void)ws;
  size_t off = 0;
  bool first = true;
  // Runs at least once, so an empty message still gives one final frame. With fragments of 65536,
  // 150000 bytes go out as 65536, 65536 and 18928: the first with the opcode, the others as kCont,
  // the last with fin. fragment must not be 0, or off would never advance; setFragmentSize() sees
  // to that.
  do {
    size_t n = std::min(fragment, size - off);
    bool fin = off + n == size;
    write(first ? opcode : uint8_t(kCont), fin, data + off, n);
    first = false;
    off += n;
  } while (off < size);
  return true;
}

bool WsProtocol::sendBinary(const uint8_t* data, size_t size) {
  if (state_ != State::Open) return false;
  return sendMessage(*this, kBinary, data, size, fragment_,
                     [this](uint8_t op, bool fin, const uint8_t* d, size_t n) { writeFrame(op, fin, d, n); });
}

bool WsProtocol::sendText(const std::string& text) {
  if (state_ != State::Open) return false;
  auto d = reinterpret_cast<const uint8_t*>(text.data());
  return sendMessage(*this, kText, d, text.size(), fragment_,
                     [this](uint8_t op, bool fin, const uint8_t* p, size_t n) { writeFrame(op, fin, p, n); });
}

bool WsProtocol::sendPing(const binary& payload) {
  // A control frame carries at most 125 bytes and cannot be fragmented.
  if (state_ != State::Open || payload.size() > 125) return false;
  writeFrame(kPing, true, payload.data(), payload.size());
  return true;
}

// Before the handshake is done there is nobody to send a frame to, so Closed is queued at once
// with 1006. From Open it waits in Closing until parseFrames() sees the server's close; further
// calls do nothing.
void WsProtocol::close(int code, const std::string& reason) {
  if (state_ == State::Handshake) {
    state_ = State::Closed;
    emit(Event::Kind::Closed, {}, 1006, "closed before open");
    return;
  }
  if (state_ != State::Open) return;
  binary p;
  put16(p, uint16_t(code));
  // 123 bytes of reason and the 2-byte code fill the 125 bytes a control frame may hold.
  putBytes(p, reason.substr(0, 123));
  writeFrame(kClose, true, p.data(), p.size());
  closeSent_ = true;
  state_ = State::Closing;
}

}  // namespace rtc
