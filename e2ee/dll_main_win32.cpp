// The library's entry point, ahead of the C runtime's. When the process ends (rather than the
// library being unloaded), the other threads have been stopped wherever they were, possibly inside
// the allocator or a call, holding locks that nothing will release again. The runtime's own
// teardown would then run the library's static destructors and free its exit list; a free that
// meets such a lock waits for ever (Wine spins in it). So at process end the library does nothing
// at all and leaves its memory to the ending process; every other notification, and an unload
// with FreeLibrary, goes to the runtime as usual.
#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI ivraLibraryEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  // A non-null reserved argument on detach means the process is ending, not FreeLibrary.
  if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
  return DllMainCRTStartup(module, reason, reserved);
}
