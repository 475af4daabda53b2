/*
 * Appends time-stamped lines to the file named by an environment variable.
 */
#include "core/net_log.h"

#include <cstdio>

#include "base/clock.h"
#include "core/net_platform.h"

namespace net {

void netLog(const std::string& text) {
  std::string path = environmentValue("IVRA_NET_LOG");
  if (path.empty()) return;
  char stamp[24];
  // The 32-bit millisecond stamp wraps after about 49.7 days.
  std::snprintf(stamp, sizeof stamp, "[%lu] ", static_cast<unsigned long>(uint32_t(ivra::steadyMs())));
  appendToFile(path, stamp + text + "\n");
}

}  // namespace net
