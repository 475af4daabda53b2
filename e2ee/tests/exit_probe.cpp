// Ends the process while eight threads are inside library calls (commits with their new keys,
// handles, seals), the way a program may exit without waiting for its workers. The run is good
// when the process ends with code 0 however far each call has got.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2ee/tests/library_loader.h"

namespace {

using ivra::e2ee::fixture::LoadedLibrary;

// Never released: the threads go on using it while the process ends.
LoadedLibrary* gLibrary = nullptr;
std::atomic<int> gRunning{0};

std::string call(uint64_t handle, const std::string& request) {
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  gLibrary->call(handle, reinterpret_cast<const uint8_t*>(request.data()), uint32_t(request.size()), &reply, &length);
  std::string text(reinterpret_cast<const char*>(reply), reply ? length : 0);
  gLibrary->release(reply, length);
  return text;
}

// The value of a hex member of a reply; the replies hold no escapes.
std::string member(const std::string& reply, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return reply.substr(from, reply.find('"', from) - from);
}

void work(int index) {
  const uint64_t handle = gLibrary->create();
  call(handle, "{\"method\":\"init\",\"identity\":\"probe-" + std::to_string(index) + "\"}");
  call(handle, "{\"method\":\"begin\",\"id\":\"g\",\"group\":\"probe-group\"}");
  for (bool counted = false;; counted = true) {
    const std::string packet = member(call(handle, "{\"method\":\"commit\",\"id\":\"g\"}"), "packet");
    call(handle, "{\"method\":\"handle\",\"id\":\"g\",\"packet\":\"" + packet + "\"}");
    call(handle, "{\"method\":\"seal\",\"id\":\"g\",\"plaintext\":\"00112233\"}");
    if (!counted) ++gRunning;
  }
}

}  // namespace

int main() {
  std::string error;
  gLibrary = ivra::e2ee::fixture::loadE2eeLibrary(error).release();
  if (!gLibrary) {
    std::fprintf(stderr, "library not loaded: %s\n", error.c_str());
    return 3;
  }
  constexpr int kThreads = 8;
  for (int i = 0; i < kThreads; ++i) std::thread(work, i).detach();
  while (gRunning < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;  // with every thread inside a call or about to make the next one
}
