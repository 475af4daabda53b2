// Reads one HTTP/1.1 response from a byte stream: interim 1xx responses, chunked, Content-Length and
// close-delimited bodies, and the bodiless HEAD/204/304 answers; decides whether the connection may
// be kept for another request. All sizes are checked before they are used, so no length from the
// peer can overflow the arithmetic (also with a 32-bit size_t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace net {

// A connection's receiving side.
class ByteSource {
 public:
  enum : int { kFailed = -1, kClosed = 0 };
  virtual ~ByteSource() = default;
  // Reads up to cap bytes into buf: the count read (> 0), kClosed when the peer ended the stream in
  // order, or kFailed on an error or time-out.
  virtual int read(char* buf, int cap) = 0;
};

struct HttpResponse {
  bool ok = false;
  int status = 0;
  std::string body;
  std::string error;          // on failure: "recv-headers", "bad-response", "recv-chunk", ...
  bool keepAlive = false;     // the connection may carry another request
  bool dataReceived = false;  // at least one byte arrived
};

inline constexpr size_t kMaxHeaderBytes = 131072;
inline constexpr int kReadChunk = 16384;

// limit: the largest accepted body. onProgress (may be empty) gets the body bytes received so far
// while the status is 200.
HttpResponse readHttpResponse(ByteSource& source, bool headRequest, uint32_t limit,
                              const std::function<void(unsigned)>& onProgress);

}  // namespace net
