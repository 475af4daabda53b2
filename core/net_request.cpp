/*
 * Builds HTTP requests against a base address and settles which of them carry a session's private
 * token. prepareRequest copies the caller's input, resolves the target and only then compares it
 * with the base, because both the dropping of header lines and the token lookup depend on that
 * result. The lookup goes through sessionIdOf, which reads the copied body, path and header lines.
 * setBaseAddress keeps the process-wide base address and its loopback flag in step.
 */
#include "core/net_request.h"

#include <atomic>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/net_private_tokens.h"
#include "core/net_url.h"

namespace net {

namespace {

BaseAddress builtInBase() {
  BaseAddress b;
  parseBaseUrl(kBuiltInApiBaseUrl, b);
  return b;
}

}  // namespace

BaseAddress baseAddress = builtInBase();
std::atomic<bool> loopbackBase{false};

void setBaseAddress(const BaseAddress& base) {
  baseAddress = base;
  loopbackBase.store(isLoopbackHost(base.host));
}

bool baseIsLoopback() { return loopbackBase.load(); }

bool parseBaseUrl(std::string_view text, BaseAddress& out) {
  UrlParts u;
  if (!splitUrl(text, u, 511, 2048) || u.host.empty()) return false;
  // Works on a local copy, and out is written only after the split has succeeded, so a failed
  // parse leaves the caller's address whole.
  std::string path = u.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  out.url = std::string(text);
  out.host = app::utf8ToUtf16(u.host);
  out.port = u.port;
  out.https = u.https;
  out.basePath = app::utf8ToUtf16(path);
  return true;
}

bool isLoopbackHost(std::u16string_view host) {
  std::string h = app::toLowerAscii(app::utf16ToUtf8(host));
  if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  // The literal check keeps a name such as "127.example.com" from counting as loopback on its
  // prefix alone.
  return h.rfind("127.", 0) == 0 && isIpLiteral(h) && h.find(':') == std::string::npos;
}

Request::~Request() {
  // Repeated here so that a request dropped before a worker has sent it is wiped as well.
  forgetSentParts();
  app::secureWipe(reply.body);
  app::secureWipe(reply.json);
}

void Request::forgetSentParts() {
  app::secureWipe(body);
  app::secureWipe(options.extraHeaders);
}

namespace {

// Where lowerNeedle (lower case) begins in text, compared without regard to ASCII case; npos when
// it does not occur. No lower-cased copy of the text (which may hold a token) is made.
size_t findNoCase(std::string_view text, std::string_view lowerNeedle) {
  if (lowerNeedle.size() > text.size()) return std::string::npos;
  for (size_t at = 0; at + lowerNeedle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < lowerNeedle.size()) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != lowerNeedle[i]) break;
      ++i;
    }
    if (i == lowerNeedle.size()) return at;
  }
  return std::string::npos;
}

}  // namespace

std::string sessionIdOf(const Request& r) {
  if (!r.body.empty() && !r.options.rawBody) {
    JsonValue v;
    // A body that does not parse, or has no sessionId, is no error: the search goes on to the
    // query.
    if (app::parseJson(r.body, v)) {
      std::string id = v.getString("sessionId");
      if (!id.empty()) return id;
    }
  }
  size_t p = r.path.find("sessionId=");
  if (p != std::string::npos) {
    p += 10;
    // For "/x?sessionId=ab&y=1" p is 13 and '&' is at 15, giving "ab". Without a '&' the count
    // becomes huge and substr stops at the end of the path.
    std::string id = r.path.substr(p, r.path.find('&', p) - p);
    if (!id.empty()) return id;
  }
  const std::string& h = r.options.extraHeaders;
  static constexpr std::string_view kName = "x-ivra-session-id: ";
  p = findNoCase(h, kName);
  if (p != std::string::npos) {
    p += kName.size();
    return h.substr(p, h.find("\r\n", p) - p);
  }
  return {};
}

std::unique_ptr<Request> prepareRequest(const char* method, const std::string& urlOrPath, const std::string& body,
                                        const RequestOptions& options, const BaseAddress& base,
                                        const PrivateTokenCache& tokens) {
  auto r = std::make_unique<Request>();
  r->method = method ? method : "GET";
  r->path = urlOrPath;
  r->body = body;
  r->options = options;
  r->host = base.host;
  r->port = base.port;
  r->https = base.https;
  r->basePath = base.basePath;

  if (urlOrPath.rfind("http://", 0) == 0 || urlOrPath.rfind("https://", 0) == 0) {
    UrlParts u;
    if (splitUrl(urlOrPath, u, 1023, 1023) && !u.host.empty()) {
      r->host = app::utf8ToUtf16(u.host);
      r->port = u.port;
      r->https = u.https;
      // The sender puts basePath in front of path, so an absolute address must not keep the base's
      // prefix.
      r->basePath.clear();
      r->path = (u.path.empty() ? "/" : u.path) + u.query;
    } else {
      r->path = "/invalid-url";
    }
  }

  r->forApi = r->host == base.host && r->port == base.port && r->https == base.https;
  std::string& extra = r->options.extraHeaders;
  if (!r->forApi) {
    app::secureWipe(extra);  // a caller's header lines never go to another host
    return r;
  }
  if (r->path.rfind("/api/v1/room/", 0) == 0 || r->path == "/api/v1/upload") {
    std::string id = sessionIdOf(*r);
    const ivra::SecretString* token = id.empty() ? nullptr : tokens.find(id);
    // A token line the caller supplied is kept and no second one is added.
    if (token && findNoCase(extra, "x-ivra-private-token:") == std::string::npos) {
      // Built in a buffer of its final size: appending in place could move the header lines and
      // leave the old buffer behind unwiped. A last line without its CR LF would otherwise swallow
      // the token line.
      static constexpr std::string_view kLine = "X-Ivra-Private-Token: ";
      const bool open = !extra.empty() && (extra.size() < 2 || extra.compare(extra.size() - 2, 2, "\r\n") != 0);
      std::string lines;
      // The two 2s are the CR LF that may be missing and the closing one: "A: b" with a
      // 43-character token reserves 4 + 2 + 22 + 43 + 2 = 73.
      lines.reserve(extra.size() + 2 + kLine.size() + token->size() + 2);
      lines.append(extra);
      if (open) lines.append("\r\n");
      lines.append(kLine).append(token->view()).append("\r\n");
      // Wiped before the swap, since lines then takes over the old content's string and frees it
      // at the end of the block.
      app::secureWipe(extra);
      extra.swap(lines);
    }
  }
  return r;
}

}  // namespace net
