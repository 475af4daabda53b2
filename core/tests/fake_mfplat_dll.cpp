// A look-alike of the Media Foundation platform library, placed beside the test program: the
// program must never load it. Its functions answer with a value no real one returns.
#include <windows.h>

extern "C" {
__declspec(dllexport) HRESULT WINAPI MFStartup(ULONG, DWORD) { return 0x1BADF00D; }
__declspec(dllexport) HRESULT WINAPI MFShutdown() { return 0x1BADF00D; }
__declspec(dllexport) HRESULT WINAPI MFCreateFile(int, int, int, LPCWSTR, void**) { return 0x1BADF00D; }
__declspec(dllexport) int WINAPI IvraFakeLibraryMarker() { return 1; }
}
