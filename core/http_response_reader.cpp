#include "core/http_response_reader.h"

#include <algorithm>
#include <cstring>

#include "base/secure_wipe.h"
#include "base/text.h"

namespace net {

namespace {

constexpr size_t kMaxChunkLine = 4096;   // a chunk-size line with its extensions
constexpr size_t kCompactAfter = 65536;  // consumed bytes dropped from the buffer past this

// The trimmed value of the first header of that name in a lower-cased header block; false when absent.
bool headerValue(const std::string& lowerBlock, std::string_view name, std::string& value) {
  std::string key = "\r\n" + std::string(name) + ":";
  size_t p = lowerBlock.find(key);
  if (p == std::string::npos) return false;
  p += key.size();
  size_t e = lowerBlock.find("\r\n", p);
  value = app::trim(std::string_view(lowerBlock).substr(p, e == std::string::npos ? std::string::npos : e - p));
  return true;
}

class Reader {
 public:
  Reader(ByteSource& src, uint32_t limit, const std::function<void(unsigned)>& progress)
      : src_(src), limit_(limit), progress_(progress) {}
  // The buffer held the body (tokens travel there) and keeps stale bytes behind its end.
  ~Reader() { app::secureWipe(buf_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  HttpResponse run(bool head);

 private:
  // Appends one read to the buffer; false once the stream ended or failed (and for every later call).
  bool fill() {
    if (ended_) return false;
    size_t old = buf_.size();
    app::resizeWiped(buf_, old + kReadChunk);
    int n = src_.read(&buf_[old], kReadChunk);
    if (n <= 0 || n > kReadChunk) {
      buf_.resize(old);
      ended_ = true;
      failed_ = n != ByteSource::kClosed;
      return false;
    }
    buf_.resize(old + size_t(n));
    res_.dataReceived = true;
    return true;
  }
  void progress(size_t n) {
    if (res_.status == 200 && progress_) progress_(unsigned(n));
  }
  HttpResponse fail(const char* error) {
    res_.ok = false;
    res_.keepAlive = false;
    res_.error = error;
    app::secureWipe(res_.body);
    return std::move(res_);
  }
  HttpResponse done(bool keepAlive) {
    res_.ok = true;
    res_.keepAlive = keepAlive;
    return std::move(res_);
  }
  bool readHeaderBlock(std::string& block);
  HttpResponse readChunked(bool keep);
  HttpResponse readLength(uint64_t length, bool keep);
  HttpResponse readUntilClose();

  ByteSource& src_;
  uint32_t limit_;
  const std::function<void(unsigned)>& progress_;
  std::string buf_;
  size_t pos_ = 0;  // first unconsumed byte of buf_
  bool ended_ = false;
  bool failed_ = false;
  HttpResponse res_;
};

bool Reader::readHeaderBlock(std::string& block) {
  size_t from = pos_;
  for (;;) {
    size_t end = buf_.find("\r\n\r\n", from);
    if (end != std::string::npos) {
      if (end - pos_ > kMaxHeaderBytes) return false;  // the same verdict however the reads fell
      block.assign(buf_, pos_, end - pos_);
      pos_ = end + 4;
      return true;
    }
    if (buf_.size() - pos_ > kMaxHeaderBytes) return false;
    from = std::max(pos_, buf_.size() >= 3 ? buf_.size() - 3 : 0);
    if (!fill()) return false;
  }
}

HttpResponse Reader::run(bool head) {
  std::string block;
  for (;;) {
    if (!readHeaderBlock(block)) return fail("recv-headers");
    if (block.size() < 12 || block.compare(0, 5, "HTTP/") != 0) return fail("bad-response");
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
      if (block[i] < '0' || block[i] > '9') return fail("bad-response");
      status = status * 10 + (block[i] - '0');
    }
    if (block.size() > 12 && block[12] >= '0' && block[12] <= '9') return fail("bad-response");
    if (status < 100) return fail("bad-response");
    res_.status = status;
    // Drop what the block used, so body offsets start at 0 and interim answers do not pile up.
    buf_.erase(0, pos_);
    pos_ = 0;
    if (status >= 200) break;  // 1xx: an interim answer, the real one follows
  }

  bool http11 = block[7] == '1';
  std::string lower = app::toLowerAscii(block);
  std::string value;
  bool close = headerValue(lower, "connection", value) && value.find("close") != std::string::npos;
  bool chunked = headerValue(lower, "transfer-encoding", value) && value.find("chunked") != std::string::npos;
  bool hasLength = !chunked && headerValue(lower, "content-length", value);
  bool keep = http11 && !close;

  if (head || res_.status == 204 || res_.status == 304) return done(keep && buf_.empty());
  if (chunked) return readChunked(keep);
  if (hasLength) {
    if (value.empty()) return fail("bad-response");
    uint64_t length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return fail("bad-response");
      length = length * 10 + uint64_t(c - '0');
      if (length > limit_) return fail("too-big");  // also stops any overflow of length
    }
    return readLength(length, keep);
  }
  return readUntilClose();
}

HttpResponse Reader::readChunked(bool keep) {
  std::string& body = res_.body;
  for (;;) {
    size_t lineEnd;
    while ((lineEnd = buf_.find("\r\n", pos_)) == std::string::npos) {
      if (buf_.size() - pos_ > kMaxChunkLine) return fail("bad-response");
      if (!fill()) return fail("recv-chunk");
    }
    uint64_t size = 0;
    size_t digits = 0;
    for (size_t i = pos_; i < lineEnd; ++i, ++digits) {
      char c = buf_[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) {
        if (c != ';' && c != ' ' && c != '\t') return fail("bad-response");
        break;  // chunk extensions are ignored
      }
      size = size * 16 + uint64_t(d);
      if (size > limit_) return fail("too-big");  // keeps size far below any overflow
    }
    if (digits == 0) return fail("bad-response");
    pos_ = lineEnd + 2;

    if (size == 0) {
      // Trailer lines up to the empty line, no more of them than a header block.
      const size_t trailerStart = pos_;
      for (;;) {
        size_t e;
        while ((e = buf_.find("\r\n", pos_)) == std::string::npos) {
          if (buf_.size() - trailerStart > kMaxHeaderBytes) return fail("bad-response");
          if (!fill()) return fail("recv-trailer");
        }
        bool empty = e == pos_;
        pos_ = e + 2;
        if (empty) break;
      }
      return done(keep && pos_ == buf_.size());
    }

    // body.size() <= limit_ holds throughout, so the subtraction cannot wrap.
    if (size > uint64_t(limit_) - body.size()) return fail("too-big");
    size_t n = size_t(size);
    while (buf_.size() - pos_ < n + 2) {
      if (!fill()) return fail("recv-chunk");
    }
    if (buf_[pos_ + n] != '\r' || buf_[pos_ + n + 1] != '\n') return fail("bad-response");
    app::appendWiped(body, std::string_view(buf_).substr(pos_, n));
    progress(body.size());
    pos_ += n + 2;
    if (pos_ > kCompactAfter) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
  }
}

HttpResponse Reader::readLength(uint64_t length, bool keep) {
  size_t n = size_t(length);  // length <= limit_ <= 128 MiB
  if (buf_.capacity() < n && n <= size_t(kReadChunk) * 64) {
    const size_t have = buf_.size();
    app::resizeWiped(buf_, n + kReadChunk);  // room for the whole body, without a copy left behind
    buf_.resize(have);
  }
  while (buf_.size() < n) {
    progress(buf_.size());
    if (!fill()) return fail("recv-body");
  }
  bool exact = buf_.size() == n;
  buf_.resize(n);
  res_.body = std::move(buf_);
  progress(n);
  return done(keep && exact);
}

HttpResponse Reader::readUntilClose() {
  for (;;) {
    if (buf_.size() > limit_) return fail("too-big");
    if (!buf_.empty()) progress(buf_.size());
    if (!fill()) break;
  }
  // A close-delimited body is complete only when the peer ended it in order; an error or time-out
  // would otherwise pass a truncated body off as the whole one.
  if (failed_) return fail("recv-body");
  res_.body = std::move(buf_);
  return done(false);
}

}  // namespace

HttpResponse readHttpResponse(ByteSource& source, bool headRequest, uint32_t limit,
                              const std::function<void(unsigned)>& onProgress) {
  Reader r(source, limit, onProgress);
  return r.run(headRequest);
}

}  // namespace net
