#include "core/net_log.h"

#include <cstdio>

#include "core/net_platform.h"

namespace net {

void netLog(const std::string& text) {
  std::string path = environmentValue("IVRA_NET_LOG");
  if (path.empty()) return;
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "[%lu] ", static_cast<unsigned long>(tickMs()));
  appendToFile(path, stamp + text + "\n");
}

}  // namespace net
