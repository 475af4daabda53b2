// A module that announces its own loading in the environment: the library must never load it.
#if defined(_WIN32)
#include <windows.h>
#include <stdlib.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetEnvironmentVariableA("IVRA_E2EE_PROBE_LOADED", "1");
    _putenv_s("IVRA_E2EE_PROBE_LOADED", "1");
  }
  return TRUE;
}
#else
#include <cstdlib>

__attribute__((constructor)) static void announce() { setenv("IVRA_E2EE_PROBE_LOADED", "1", 1); }
#endif
