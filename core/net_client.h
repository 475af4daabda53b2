// The asynchronous HTTP client: each request runs on a worker thread of its own and its reply is
// delivered to the callback on the UI thread; any thread can hand work to the UI thread with
// postToUi. Start it once with init() on the UI thread and stop it with shutdown() at exit.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/net_reply.h"

namespace net {

// Creates the hidden message-only window and the HTTP session; true when already done. UI thread.
bool init();
// Closes the idle fallback connections and the session and removes the window; later replies and
// posted closures are dropped without running. UI thread.
void shutdown();
// Session, window and base host exist.
bool ready();

// Sets the API base address (scheme, host, port, base path) for base-relative paths; false (and
// the old one kept) when the text has no host. UI thread.
bool setBaseUrl(const std::string& url);
// The base address text last accepted.
std::string baseUrl();

// Starts one request and returns at once. urlOrPath is an absolute "http://" or "https://" address
// or a path relative to the base address. The callback runs on the UI thread unless alive (when
// given) has gone false by then. UI thread.
void httpRequest(const char* method, const std::string& urlOrPath, const std::string& body,
                 const RequestOptions& options, ReplyCallback callback, AliveFlag alive = {});
void request(const char* method, const std::string& urlOrPath, const std::string& body, ReplyCallback callback,
             AliveFlag alive = {});
void httpGet(const std::string& urlOrPath, ReplyCallback callback, AliveFlag alive = {});
void postJson(const std::string& urlOrPath, const std::string& jsonBody, ReplyCallback callback, AliveFlag alive = {});

// Runs the closure later on the UI thread. One that cannot be posted is destroyed without running,
// and never on a thread other than the UI thread (it may hold UI objects). Any thread.
void postToUi(std::function<void()> closure);

// Set once, after the first https request that only the fallback transport could complete; from
// then on every https request uses it.
extern std::atomic<bool> useTlsFallback;

}  // namespace net
