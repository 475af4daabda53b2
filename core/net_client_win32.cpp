#include "core/net_client.h"

#include <windows.h>

#include <mutex>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/http_request_text.h"
#include "core/net_log.h"
#include "core/net_private_tokens.h"
#include "core/net_request.h"
#include "core/net_ui_post_win32.h"
#include "core/net_winhttp_win32.h"
#include "core/tls_ca_bundle.h"
#include "core/tls_transport.h"

namespace net {

std::atomic<bool> useTlsFallback{false};

namespace {

// WinHTTP failures the fallback transport may cure: connection and certificate errors.
bool isFallbackError(uint32_t e) {
  switch (e) {
    case 12030:  // connection error
    case 12045:  // invalid CA
    case 12057:  // revocation check failed
    case 12152:  // invalid server response
    case 12157:  // secure channel error
    case 12169:  // invalid certificate
    case 12175:  // secure failure
      return true;
    default: return false;
  }
}

void performRequest(Request& r) {
  if (r.https && useTlsFallback.load()) {
    sendWithTls(r, fallbackCaBundle());
  } else {
    uint32_t error = 0;
    bool sentWhole = false;
    sendWithWinHttp(r, error, sentWhole);
    // A request that WinHTTP had already sent whole may have been acted on; only one that may be
    // repeated goes out a second time.
    bool cure = !r.reply.transportOk && r.https && isFallbackError(error);
    bool retry = cure && (!sentWhole || isIdempotentMethod(r.method));
    if (cure && !retry)
      netLog("winhttp error " + std::to_string(error) + " for " + app::utf16ToUtf8(r.host) + " after the " + r.method +
             " request went out; not sent again");
    if (retry) {
      netLog("winhttp error " + std::to_string(error) + " for " + app::utf16ToUtf8(r.host) +
             ", trying OpenSSL transport");
      Reply failed = std::move(r.reply);
      r.reply = Reply{};
      sendWithTls(r, fallbackCaBundle());
      if (r.reply.transportOk) {
        if (!useTlsFallback.exchange(true)) netLog("OpenSSL transport works; using it from now on");
        app::secureWipe(failed.body);
      } else {
        r.reply = std::move(failed);
      }
    }
  }
  if (r.reply.transportOk && !r.reply.body.empty() && !r.options.rawBody)
    r.reply.jsonOk = app::parseJson(r.reply.body, r.reply.json);
}

// A finished request on its way to the UI thread.
class FinishedRequest : public UiParcel {
 public:
  explicit FinishedRequest(std::unique_ptr<Request> r) : r_(std::move(r)) {}
  void deliver() override {
    noteLoginReply(*r_, privateTokens);
    if (r_->callback && (!r_->liveness || *r_->liveness)) r_->callback(r_->reply);
  }

 private:
  std::unique_ptr<Request> r_;
};

class PostedClosure : public UiParcel {
 public:
  explicit PostedClosure(std::function<void()> f) : f_(std::move(f)) {}
  void deliver() override { f_(); }

 private:
  std::function<void()> f_;
};

DWORD WINAPI requestThread(void* param) {
  std::unique_ptr<Request> r(static_cast<Request*>(param));
  try {
    performRequest(*r);
  } catch (...) {
    r->reply.transportOk = false;
  }
  r->forgetSentParts();  // sent (or given up): credentials in the body or headers are not needed again
  if (r->options.onWorkerDone) {
    try {
      r->options.onWorkerDone(r->reply);
    } catch (...) {
      // a hook's failure must not end the process; the reply still goes to the UI thread
    }
  }
  postParcel(kRequestDoneMessage, std::make_unique<FinishedRequest>(std::move(r)));
  return 0;
}

}  // namespace

bool init() {
  if (hasWinHttpSession()) return true;
  createNetWindow();
  if (!openWinHttpSession()) return false;
  BaseAddress b = baseAddress;
  if (!parseBaseUrl(b.url, b)) return false;
  setBaseAddress(b);
  return true;
}

void shutdown() {
  closeIdleConnections();
  closeWinHttpSession();
  destroyNetWindow();
}

bool ready() { return hasWinHttpSession() && hasNetWindow() && !baseAddress.host.empty(); }

bool setBaseUrl(const std::string& url) {
  BaseAddress b;
  if (!parseBaseUrl(url, b)) return false;
  setBaseAddress(b);
  return true;
}

std::string baseUrl() { return baseAddress.url; }

void httpRequest(const char* method, const std::string& urlOrPath, const std::string& body,
                 const RequestOptions& options, ReplyCallback callback, AliveFlag alive) {
  std::unique_ptr<Request> r = prepareRequest(method, urlOrPath, body, options, baseAddress, privateTokens);
  r->callback = std::move(callback);
  r->liveness = std::move(alive);
  HANDLE thread = CreateThread(nullptr, 0, requestThread, r.get(), 0, nullptr);
  if (thread) {
    r.release();  // the worker owns it now
    CloseHandle(thread);
    return;
  }
  r->reply.transportOk = false;
  if (r->callback && (!r->liveness || *r->liveness)) r->callback(r->reply);
}

void request(const char* method, const std::string& urlOrPath, const std::string& body, ReplyCallback callback,
             AliveFlag alive) {
  httpRequest(method, urlOrPath, body, RequestOptions{}, std::move(callback), std::move(alive));
}

void httpGet(const std::string& urlOrPath, ReplyCallback callback, AliveFlag alive) {
  request("GET", urlOrPath, std::string(), std::move(callback), std::move(alive));
}

void postJson(const std::string& urlOrPath, const std::string& jsonBody, ReplyCallback callback, AliveFlag alive) {
  request("POST", urlOrPath, jsonBody, std::move(callback), std::move(alive));
}

void postToUi(std::function<void()> closure) {
  if (!closure) return;
  postParcel(kClosureMessage, std::make_unique<PostedClosure>(std::move(closure)));
}

}  // namespace net
