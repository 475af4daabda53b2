// The library's entry point: nothing at load or for threads. When the process ends, Windows has
// stopped every other thread wherever it was, so the registry is told not to tear itself down.
#include <windows.h>

#include "e2ee/handle_registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // A non-null reserved argument on detach means the process is ending, not FreeLibrary.
  if (reason == DLL_PROCESS_DETACH && reserved) ivra::e2ee::processEnding();
  return TRUE;
}
