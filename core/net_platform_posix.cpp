/*
 * Implements the platform services with the C library.
 */
#include "core/net_platform.h"

#include <cstdio>
#include <cstdlib>

namespace net {

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable gives null, which std::string cannot be built from.
  return v ? v : "";
}

void appendToFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace net
