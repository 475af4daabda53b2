/*
 * Appends one line per call by opening, writing and closing the file each time, so no handle stays
 * open between calls.
 */
#include "talk_floor/voice_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace app {

void voiceLog(const std::string& text) {
  const char* path = std::getenv("IVRA_VOICE_LOG");
  if (path == nullptr || *path == '\0') return;
  // At most 511 bytes of the path are used; a longer value is cut there.
  const std::string file(path, strnlen(path, 511));
  static std::mutex* const mutex = new std::mutex;  // never destroyed: threads may log at exit
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  std::lock_guard<std::mutex> lock(*mutex);
  // Binary append keeps the explicit CR LF as written; text mode on Windows would add a second CR.
  FILE* f = std::fopen(file.c_str(), "ab");
  if (f == nullptr) return;
  std::fprintf(f, "%02d:%02d:%02d.%03d %s\r\n", local.tm_hour, local.tm_min, local.tm_sec, ms, text.c_str());
  std::fclose(f);
}

}  // namespace app
