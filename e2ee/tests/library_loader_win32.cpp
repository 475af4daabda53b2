/*
 * Does the same work through the Win32 API: it loads the DLL from the program's own folder, binds
 * its exports by name, runs child programs under a time limit and handles environment variables.
 * The module is never freed here, so the bound pointers stay usable for the life of the process.
 */
#include <windows.h>

#include <cstdlib>

#include "e2ee/tests/library_loader.h"

namespace ivra::e2ee::fixture {

std::string programFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

std::unique_ptr<LoadedLibrary> loadE2eeLibrary(std::string& error) {
  const std::string path = programFolder() + "ivra_private_mls.dll";
  // The program's flags: the system folder and the library's own folder only.
  HMODULE module =
      LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  if (!module) {
    error = "LoadLibraryEx failed: " + std::to_string(GetLastError());
    return nullptr;
  }
  auto lib = std::make_unique<LoadedLibrary>();
  lib->module = module;
  // GetProcAddress returns one generic function type; going through void* lets each export be cast
  // to its own type below. A missing export stays null and is caught by the check that follows.
  auto bind = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
  lib->call = reinterpret_cast<ivra_e2ee_call_fn>(bind("ivra_e2ee_call"));
  lib->create = reinterpret_cast<ivra_e2ee_create_fn>(bind("ivra_e2ee_create"));
  lib->destroy = reinterpret_cast<ivra_e2ee_destroy_fn>(bind("ivra_e2ee_destroy"));
  lib->release = reinterpret_cast<ivra_e2ee_free_fn>(bind("ivra_e2ee_free"));
  if (!lib->call || !lib->create || !lib->destroy || !lib->release) {
    error = "an export is missing";
    return nullptr;
  }
  return lib;
}

// GetModuleHandleA only looks among modules already in the process, so asking does not load the
// file.
bool moduleLoaded(const std::string& fileName) { return GetModuleHandleA(fileName.c_str()) != nullptr; }

ProgramEnd runProgram(const std::string& path, const std::string& argument, int timeoutSeconds) {
  // The quotes keep a path with spaces together as the child's first argument.
  std::string commandLine = "\"" + path + "\"";
  if (!argument.empty()) commandLine += " " + argument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return {};
  ProgramEnd end;
  if (WaitForSingleObject(process.hProcess, DWORD(timeoutSeconds) * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 0xFFFF);
    // TerminateProcess returns before the process is gone, so this waits until it has really
    // ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    end.how = ProgramEnd::TimedOut;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // An exception that ended the process leaves its code (0xC0000005 and the like).
    end.how = code < 0x100 ? ProgramEnd::Exited : ProgramEnd::Crashed;
    // A crash code turns negative as an int: 0xC0000005 becomes -1073741819. A normal exit code of
    // 3 stays 3.
    end.code = int(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return end;
}

void setEnvironment(const std::string& name, const std::string& value) {
  // Both the C runtime's copy (read by getenv in every module on msvcrt) and the process block.
  _putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

std::string environment(const std::string& name) {
  char buf[256];
  DWORD n = GetEnvironmentVariableA(name.c_str(), buf, sizeof buf);
  // When the value fits, n is its length without the terminator; when it does not, n is the size
  // needed, which is at least the buffer size. An unset, empty or too long value therefore reads
  // as "".
  return n > 0 && n < sizeof buf ? std::string(buf, n) : "";
}

}  // namespace ivra::e2ee::fixture
