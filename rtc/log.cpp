/*
 * Passes log messages to a single installed callback, one at a time under a mutex, after a level
 * test that takes no lock, and counts running I/O threads so that a caller can wait for them to
 * end.
 */
#include "rtc/log.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace rtc {

namespace {
std::mutex gLogMutex;
LogCallback gCallback;
std::atomic<int> gLevel{int(LogLevel::None)};

std::mutex gThreadMutex;
std::condition_variable gThreadCv;
int gThreads = 0;
}  // namespace

void initLogger(LogLevel level, LogCallback callback) {
  std::lock_guard<std::mutex> l(gLogMutex);
  gCallback = std::move(callback);
  // An empty callback forces the level to None, so logEnabled() turns messages away before the
  // mutex is touched.
  gLevel = gCallback ? int(level) : int(LogLevel::None);
}

bool logEnabled(LogLevel level) {
  return int(level) <= gLevel.load(std::memory_order_relaxed) && level != LogLevel::None;
}

void log(LogLevel level, const std::string& message) {
  if (!logEnabled(level)) return;
  std::lock_guard<std::mutex> l(gLogMutex);
  // Tested again under the lock, because the callback may have been replaced since the level test.
  if (gCallback) gCallback(level, message);
}

void threadStarted() {
  std::lock_guard<std::mutex> l(gThreadMutex);
  ++gThreads;
}

void threadFinished() {
  std::lock_guard<std::mutex> l(gThreadMutex);
  --gThreads;
  gThreadCv.notify_all();
}

bool cleanup(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(gThreadMutex);
  return gThreadCv.wait_for(l, timeout, [] { return gThreads <= 0; });
}

}  // namespace rtc
