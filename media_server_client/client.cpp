// lk::Client: starts and ends connections, forwards requests to the current one, and owns the
// process-wide transport log and its shut-down.
#include "media_server_client/client.h"

#include <cstdio>
#include <cstdlib>

#include "media_server_client/client_impl.h"
#include "media_server_client/lk_util.h"
#include "rtc/log.h"

namespace lk {

namespace {

// The transport's debug log, switched on by IVRA_RTC_LOG once per process.
void setUpTransportLogOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = std::getenv("IVRA_RTC_LOG");
    // An early return still uses up the once_flag, so setting the variable later, or a file that
    // could not be opened, is not tried again in this process.
    if (!path || !*path) return;
    FILE* file = std::fopen(path, "ab");
    if (!file) return;
    // Held by shared_ptr because std::function needs a callable that can be copied, and a
    // std::mutex cannot be. It keeps lines from different threads from mixing.
    auto mutex = std::make_shared<std::mutex>();
    // The file stays open for the life of the process.
    rtc::initLogger(rtc::LogLevel::Debug, [file, mutex](rtc::LogLevel, std::string message) {
      std::string line = redactToken(std::move(message));
      line.push_back('\n');
      std::lock_guard<std::mutex> l(*mutex);
      std::fwrite(line.data(), 1, line.size(), file);
      // Flushed after each line, so the log is up to date even if the process dies.
      std::fflush(file);
    });
  });
}

}  // namespace

Client::Client() = default;

// The worker holds its own reference to the Impl, so without this call the connection would run on
// after the Client is gone.
Client::~Client() { disconnect(); }

// The caller gets its own reference, which keeps the Impl alive even if another thread disconnects
// meanwhile. The lock covers just the copy, not the work done with it.
std::shared_ptr<Client::Impl> Client::current() {
  std::lock_guard<std::mutex> l(mutex_);
  return impl_;
}

void Client::connect(const Options& options, const Callbacks& callbacks) {
  disconnect();
  setUpTransportLogOnce();
  auto impl = std::make_shared<Impl>(options, callbacks);
  {
    std::lock_guard<std::mutex> l(mutex_);
    impl_ = impl;
  }
  try {
    impl->start();
  } catch (...) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      // The lock was free while start() ran, so another thread may have put its own connection
      // here; that one must stay.
      if (impl_ == impl) impl_.reset();
    }
    impl->close();
    throw;
  }
  // The socket is opened on the worker, so connect() returns before there is a connection.
  impl->post([impl] { impl->openSignalling(); });
}

void Client::disconnect() {
  // Taken out under the lock but closed outside it: close() may join the worker, and a callback
  // there that calls into this Client would wait for mutex_ forever.
  std::shared_ptr<Impl> impl;
  {
    std::lock_guard<std::mutex> l(mutex_);
    impl = std::move(impl_);
    impl_.reset();
  }
  if (impl) impl->close();
}

bool Client::turnCredentialsExpiring() {
  auto impl = current();
  if (!impl) return false;
  int64_t expiry = impl->turnExpiryMs;
  // Zero means that no expiry is known. With an expiry of 100000, the answer turns true once the
  // clock reaches 90000.
  return expiry != 0 && nowMs() + 10000 >= expiry;
}

// True means that the request was queued, not that the track is up.
bool Client::publishAudio() {
  auto impl = current();
  if (!impl) return false;
  impl->post([impl] {
    // Checked on the worker, since the connection can close between the post and this task.
    if (impl->closed) return;
    Impl::PendingTrack t;
    t.kind = Kind::Audio;
    // The random part makes the id distinct; a refusal from the server is matched to its pending
    // track by this id.
    t.cid = "ivra-a-" + randomHex(10);
    impl->publish(t);
  });
  return true;
}

bool Client::publishVideo(int width, int height, bool encrypted) {
  auto impl = current();
  if (!impl) return false;
  impl->post([impl, width, height, encrypted] {
    if (impl->closed) return;
    Impl::PendingTrack t;
    t.kind = Kind::Video;
    t.cid = "ivra-v-" + randomHex(10);
    t.width = width;
    t.height = height;
    t.encrypted = encrypted;
    impl->publish(t);
  });
  return true;
}

void Client::unpublishAudio() {
  if (auto impl = current()) impl->post([impl] { impl->unpublish(Kind::Audio); });
}

void Client::setSubscriptionPermission(const std::vector<std::string>& identities) {
  if (auto impl = current()) {
    impl->post([impl, identities] {
      if (!impl->closed) impl->sendSignal(encodeSubscriptionPermission(identities));
    });
  }
}

// Runs on the calling thread and bypasses the queue, unlike the requests that are posted. Without
// a connection it returns false.
bool Client::sendAudio(const uint8_t* data, size_t size, uint32_t samples) {
  auto impl = current();
  return impl && impl->sendAudio(data, size, samples);
}

bool Client::sendVideo(const uint8_t* data, size_t size, uint32_t timestampOffset) {
  auto impl = current();
  return impl && impl->sendVideo(data, size, timestampOffset);
}

void Client::sendRtcp(const std::string& mid, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  // The task runs after this call may have returned, so it holds copies of the mid and the bytes.
  if (auto impl = current()) impl->post([impl, mid, bytes] { impl->sendRtcpOnTrack(mid, bytes); });
}

void Client::requestKeyFrame(const std::string& mid) {
  if (auto impl = current()) impl->post([impl, mid] { impl->requestKeyFrameOnTrack(mid); });
}

void shutdown() { rtc::cleanup(std::chrono::milliseconds(2000)); }

}  // namespace lk
