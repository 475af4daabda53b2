#include "voice/platform.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace voice {

bool parseVoiceTestMode(const char* value) {
  return value && value[0] == '1' && std::strlen(value) <= 7;
}

int64_t steadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void steadySleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace voice
