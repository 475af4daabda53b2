// Starts a Linux program the way the engine starts the browser (sleep for the given seconds) and
// waits; the test kills this process and checks that the program ends with it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "browser/browser_system.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto process = browser::sys::startProcess("Z:\\bin\\sleep", {argv[1]});
  if (!process) return 1;
  std::printf("started\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
