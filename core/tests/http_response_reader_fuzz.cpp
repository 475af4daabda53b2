// Fuzzes the response reader: arbitrary bytes, split into reads by the first input byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/http_response_reader.h"

namespace {

// Replays the fuzz input as a network stream of bounded reads, so the reader meets headers and
// chunk lines cut at varying places, and traps if a successful body exceeds its limit.
class Bytes : public net::ByteSource {
 public:
  Bytes(const uint8_t* p, size_t n, size_t step) : p_(p), n_(n), step_(step) {}
  int read(char* buf, int cap) override {
    if (off_ >= n_) return kClosed;
    size_t k = std::min({size_t(cap), step_, n_ - off_});
    for (size_t i = 0; i < k; ++i) buf[i] = char(p_[off_ + i]);
    off_ += k;
    return int(k);
  }

 private:
  const uint8_t* p_;
  size_t n_, step_, off_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // A first byte of 0 gives one-byte reads and 255 gives up to 16321; the added 1 keeps the step
  // above zero.
  size_t step = size_t(data[0]) * 64 + 1;
  uint32_t limit = data[1] & 1 ? 4096u : 134217728u;
  Bytes src(data + 2, size - 2, step);
  unsigned last = 0;
  net::HttpResponse r = net::readHttpResponse(src, data[1] & 2, limit, [&](unsigned n) { last = n; });
  if (r.ok && r.body.size() > limit) __builtin_trap();
  return 0;
}
