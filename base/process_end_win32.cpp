#include "base/process_end.h"

#include <windows.h>

#include <cstdio>

namespace ivra {

void endProcessNow(int exitCode) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), UINT(exitCode));
  ExitProcess(UINT(exitCode));  // not reached: a process cannot outlive its own termination
}

}  // namespace ivra
