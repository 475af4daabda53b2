#include "webcam/cam_support.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/secure_wipe.h"

namespace app {

namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

void writeLine(const char* prefix, const std::string& text) {
  const char* path = std::getenv("IVRA_CAM_LOG");
  if (!path) return;
  const size_t n = std::strlen(path);
  if (n == 0 || n > 511) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  std::lock_guard<std::mutex> lock(logMutex());
  FILE* f = std::fopen(path, "ab");
  if (!f) return;
  std::fprintf(f, "%02d:%02d:%02d.%03d %s%s\r\n", tm.tm_hour, tm.tm_min, tm.tm_sec, ms, prefix, text.c_str());
  std::fclose(f);
}

}  // namespace

void camLog(const std::string& text) { writeLine("app: ", text); }
void camLogRaw(const std::string& text) { writeLine("", text); }

int64_t steadyMs() { return ivra::steadyMs(); }

std::shared_ptr<ivra::e2ee::FrameCrypto> makeCameraCrypto(const std::vector<uint8_t>& key) {
  if (key.size() != 32) throw std::invalid_argument("Invalid camera key");
  std::vector<uint8_t> material(key);
  WipeOnExit wipeMaterial(material);
  std::vector<uint8_t> frameKey = ivra::e2ee::deriveMediaKey(material);
  WipeOnExit wipeKey(frameKey);
  return std::make_shared<ivra::e2ee::FrameCrypto>(frameKey, 0);
}

void makeCameraCryptoAsync(std::vector<uint8_t> key, std::function<void(std::function<void()>)> post,
                           std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done) {
  auto material = std::make_shared<std::vector<uint8_t>>(std::move(key));
  auto derive = [material] {
    std::shared_ptr<ivra::e2ee::FrameCrypto> cipher;
    try {
      cipher = makeCameraCrypto(*material);
    } catch (const std::exception&) {
    }
    secureWipe(*material);
    return cipher;
  };
  try {
    std::thread([derive, post, done] {
      std::shared_ptr<ivra::e2ee::FrameCrypto> cipher = derive();
      // Making the cipher drew random bytes, which gave this thread a generator of OpenSSL's own:
      // it is freed here, before the cipher is handed over. At the thread's end it could come too
      // late, after the library's clean-up at the process's exit, and be left behind.
      OPENSSL_thread_stop();
      post([cipher, done] { done(cipher); });
    }).detach();
  } catch (const std::system_error&) {
    done(derive());  // no thread to be had: made here
  }
}

}  // namespace app
