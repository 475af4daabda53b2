/*
 * _exit would drop buffered C output, so the flush comes first.
 */
#include "base/process_end.h"

#include <unistd.h>

#include <cstdio>

namespace ivra {

void endProcessNow(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}

}  // namespace ivra
