// A dispatcher for tests: tasks queue up from any thread and run when the test pumps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "browser/dispatcher.h"

namespace browser_test {

class TestDispatcher : public browser::Dispatcher {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard<std::mutex> l(m_);
    q_.push_back(std::move(task));
    cv_.notify_one();
  }

  // Runs tasks until done() holds or the time is up; returns done().
  bool runUntil(const std::function<bool()>& done, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> l(m_);
        if (!cv_.wait_until(l, deadline, [&] { return !q_.empty(); })) return done();
        task = std::move(q_.front());
        q_.pop_front();
      }
      task();
    }
    return true;
  }
  // Runs whatever arrives during ms.
  void runFor(int ms) {
    runUntil([] { return false; }, ms);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

}  // namespace browser_test
