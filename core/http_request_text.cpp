/*
 * Assembles an HTTP/1.1 request as one string and tells which methods are idempotent.
 * buildRequestText() inserts the target unchanged, so escaping with escapeRequestTarget() is a
 * separate step for the caller.
 */
#include "core/http_request_text.h"

#include <cstring>

#include "core/net_url.h"

namespace net {

std::string escapeRequestTarget(std::string_view target) {
  // '%' is kept, so "%20" passes unchanged, while a space (0x20) becomes "%20".
  static constexpr char kKeep[] = "!#$%&'()*+,-./:;=?@[]_~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    // strchr() also finds the terminating null, hence the separate test for zero.
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                (c != 0 && std::strchr(kKeep, c) != nullptr);
    if (keep) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string buildRequestText(std::string_view method, std::string_view target, std::string_view host, uint16_t port,
                             std::string_view headerLines, std::string_view contentType, std::string_view body) {
  // Reserved at once for everything that follows (the fixed texts take at most 112 bytes besides the
  // method): the header lines and the body may carry secrets, and growth would leave a copy behind.
  std::string t;
  t.reserve(128 + method.size() + target.size() + host.size() + headerLines.size() + contentType.size() + body.size());
  t.append(method).append(" ").append(target.empty() ? std::string_view("/") : target).append(" HTTP/1.1\r\n");
  t.append("Host: ").append(hostForHeader(host));
  if (port != 443) t.append(":").append(std::to_string(port));
  t.append("\r\nUser-Agent: Ivra/1.0\r\n");
  // Inserted as is, so each header line must bring its own "\r\n".
  t.append(headerLines);
  if (!contentType.empty()) t.append("Content-Type: ").append(contentType).append("\r\n");
  // An empty POST still sends "Content-Length: 0".
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
    t.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  t.append("\r\n").append(body);
  return t;
}

// Exact, case-sensitive match; POST, PATCH and unknown methods give false.
bool isIdempotentMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" || method == "DELETE";
}

}  // namespace net
