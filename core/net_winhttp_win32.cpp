#include "core/net_winhttp_win32.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_request.h"

namespace net {

namespace {

struct SessionState {
  std::mutex mutex;  // guards the handle for workers
  HINTERNET session = nullptr;
};

SessionState& sessionState() {
  static SessionState* s = new SessionState;  // workers may outlive shutdown
  return *s;
}

struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// The announced Content-Length, when the response has one that is a decimal number.
bool contentLength(HINTERNET request, uint64_t& length) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return false;
  length = 0;
  size_t n = size / sizeof(wchar_t);
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < L'0' || text[i] > L'9' || length > (UINT64_MAX - 9) / 10) return false;
    length = length * 10 + uint64_t(text[i] - L'0');
  }
  return true;
}

}  // namespace

bool openWinHttpSession() {
  SessionState& s = sessionState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.session) return true;
  HINTERNET h =
      WinHttpOpen(L"Ivra/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!h) return false;
  DWORD receiveMs = 20000;
  WinHttpSetTimeouts(h, 8000, 8000, 10000, int(receiveMs));
  // The wait for an answer's headers has a bound of its own: the same as a read's. Not every
  // WinHTTP applies the receive time-out to it (Wine's waits for the headers without limit).
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs, sizeof receiveMs);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  WinHttpSetOption(h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  s.session = h;
  return true;
}

void closeWinHttpSession() {
  SessionState& s = sessionState();
  HINTERNET h;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    h = s.session;
    s.session = nullptr;
  }
  if (h) WinHttpCloseHandle(h);
}

bool hasWinHttpSession() {
  SessionState& s = sessionState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.session != nullptr;
}

void sendWithWinHttp(Request& r, uint32_t& error, bool& sentWhole) {
  error = 0;
  sentWhole = false;
  HINTERNET session;
  {
    SessionState& s = sessionState();
    std::lock_guard<std::mutex> lock(s.mutex);
    session = s.session;
  }
  if (!session) return;
  std::wstring host = app::toWide(r.host);
  Handle connection(WinHttpConnect(session, host.c_str(), r.port, 0));
  if (!connection.h) return;
  std::wstring object = app::toWide(r.basePath) + app::utf8ToWide(r.path);
  std::wstring method = app::utf8ToWide(r.method);
  Handle request(WinHttpOpenRequest(connection.h, method.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, r.https ? WINHTTP_FLAG_SECURE : 0));
  if (!request.h) return;
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  // The header lines may carry a token: the wide copies are made at their final size (no growth
  // leaves a copy behind) and wiped once sent.
  const std::string& extra = r.options.extraHeaders;
  std::wstring wideExtra = app::utf8ToWide(extra);
  const std::wstring contentType = r.body.empty()                  ? std::wstring()
                                   : r.options.contentType.empty() ? std::wstring(L"application/json; charset=utf-8")
                                                                   : app::utf8ToWide(r.options.contentType);
  std::wstring headers;
  headers.reserve(96 + wideExtra.size() + contentType.size());
  headers += L"ngrok-skip-browser-warning: true\r\n";
  headers += r.options.rawBody ? L"Accept: */*\r\n" : L"Accept: application/json\r\n";
  if (!extra.empty()) {
    headers += wideExtra;
    if (extra.size() < 2 || extra.compare(extra.size() - 2, 2, "\r\n") != 0) headers += L"\r\n";
  }
  app::secureWipe(wideExtra);
  if (!contentType.empty()) {
    headers += L"Content-Type: ";
    headers += contentType;
    headers += L"\r\n";
  }
  DWORD bodyLen = DWORD(r.body.size());
  BOOL sent = WinHttpSendRequest(request.h, headers.c_str(), DWORD(headers.size()),
                                 bodyLen ? r.body.data() : WINHTTP_NO_REQUEST_DATA, bodyLen, bodyLen, 0);
  app::secureWipe(headers);
  if (!sent) {
    error = GetLastError();
    return;
  }
  sentWhole = true;
  if (!WinHttpReceiveResponse(request.h, nullptr)) {
    error = GetLastError();
    return;
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  r.reply.status = int(status);
  r.reply.transportOk = true;

  const uint32_t limit = effectiveResponseLimit(r.options.maxResponseBytes);
  std::string& body = r.reply.body;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.h, &available)) {
      r.reply.transportOk = false;
      break;
    }
    if (available == 0) break;
    DWORD n = std::min<DWORD>(available, 65536);
    // body.size() <= limit <= 128 MiB and n <= 64 KiB: the sum cannot wrap.
    if (uint64_t(body.size()) + n > limit) {
      r.reply.transportOk = false;
      break;
    }
    size_t old = body.size();
    app::resizeWiped(body, old + n);  // the body may hold tokens: growth leaves no copy behind
    DWORD got = 0;
    if (!WinHttpReadData(request.h, &body[old], n, &got)) {
      body.resize(old);
      r.reply.transportOk = false;
      break;
    }
    body.resize(old + got);
    if (got == 0) break;
    if (status == 200 && r.options.onProgress) r.options.onProgress(unsigned(body.size()));
  }
  // A connection that ends early can look like the end of the body; the announced length tells.
  uint64_t announced = 0;
  bool bodiless = r.method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
  if (r.reply.transportOk && !bodiless && contentLength(request.h, announced) && announced != body.size())
    r.reply.transportOk = false;
}

}  // namespace net
