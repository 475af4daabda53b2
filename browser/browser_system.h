// What the engine needs of the operating system: starting the browser program and asking it for
// its version, the profile folder's files, and short loopback TCP exchanges. POSIX and Win32
// faces; under Wine a Linux browser is started with its path and arguments in Unix form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser::sys {

class Process {
 public:
  virtual ~Process() = default;  // does not stop the program
  // True (and the exit code) once the program has ended.
  virtual bool exited(long* exitCode) = 0;
  virtual void terminate() = 0;
  // False when the system gives no handle on the program (a Linux program under Wine): it is then
  // followed through its debugging connection only.
  virtual bool observable() const { return true; }
};

// Paths are UTF-8 in the program's own form (Windows paths in the win32 tree).
std::unique_ptr<Process> startProcess(const std::string& program, const std::vector<std::string>& args);
// Standard output of a short run, or nullopt when it could not start or did not end in time.
std::optional<std::string> runForOutput(const std::string& program, const std::vector<std::string>& args,
                                        int timeoutMs);

bool isFile(const std::string& path);
std::optional<std::string> readSmallFile(const std::string& path);  // at most 64 KiB
bool removeFile(const std::string& path);
bool makeDirectories(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);
// The path as the browser program will read it.
std::string pathForBrowser(const std::string& program, const std::string& path);
// The browser named by a folder or a program path, or found on the search path; "" when none.
std::string findBrowser(const std::string& folderOrProgram);
bool runningAsRoot();

// Loopback TCP (base's socket layer): whether something accepts connections on the port, and a
// whole request and reply (read until the peer closes or complete() holds, at most 1 MiB).
bool canConnect(const std::string& host, uint16_t port, int timeoutMs);
std::optional<std::string> exchange(const std::string& host, uint16_t port, const std::string& request, int timeoutMs,
                                    bool (*complete)(std::string_view reply));

}  // namespace browser::sys
