// Media Foundation as an optional part of the system: its three libraries are delay-loaded
// imports that are only ever loaded from the system directory, and the camera and audio code ask
// the two availability tests before calling any of their functions.
#pragma once

#include <windows.h>

struct DelayLoadInfo;

namespace app {

// The file from the system directory only; null when it is missing there.
HMODULE loadSystemLibrary(const wchar_t* fileName);

struct MfModules {
  HMODULE mfplat = nullptr;
  HMODULE mf = nullptr;
  HMODULE mfreadwrite = nullptr;
};
// Loaded on the first call (thread-safe) and kept for the life of the process.
const MfModules& mfModules();

// The delay-load notification hook: hands out the system-directory copies of the three
// libraries, raises the missing-module exception for one that is absent, and leaves every other
// library to the default path.
FARPROC WINAPI delayLoadHook(unsigned notification, ::DelayLoadInfo* info);

// Capture entry points present (start-up, device enumeration, source reader from a device).
bool cameraApiAvailable();
// Audio-file decoding entry points present (start-up, file byte stream, source reader).
bool audioDecodeApiAvailable();

}  // namespace app
