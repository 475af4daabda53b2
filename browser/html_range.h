// The range server of the embedded pages: answers a request for a buffer, whole or in part, from
// its "Range" header (one range "bytes=first-last", a suffix "bytes=-n" or an open end "bytes=n-").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct RangeAnswer {
  int status = 200;              // 200 whole, 206 part, 416 unsatisfiable
  uint64_t first = 0, last = 0;  // the bytes served, inclusive; meaningless for 416
  std::string headers;           // header lines joined with CR LF, no trailing line end
  bool satisfiable() const { return status != 416; }
  uint64_t length() const { return satisfiable() ? last - first + 1 : 0; }
};

// bytes may be null (a missing buffer). rangeHeader is the value of the request's "Range" header,
// empty when the request has none. contentTypeLine is a whole header line ("Content-Type: ...").
RangeAnswer serveRange(const uint8_t* bytes, uint64_t size, std::string_view contentTypeLine,
                       std::string_view cacheValue, std::string_view rangeHeader);

}  // namespace app
