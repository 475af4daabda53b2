// The engine's operating-system calls on Windows. Under Wine the browser is Debian's Chromium, a
// Linux program: CreateProcessW starts it from its Z: path, and the paths it is given are turned
// into their Unix form with Wine's own converter.
#include <windows.h>

#include <string>

#include "base/clock.h"
#include "base/text_win32.h"
#include "browser/browser_system.h"
#include "browser/launch_plan.h"

namespace browser::sys {
namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);

UnixNameFn wineUnixName() {
  static UnixNameFn fn = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}

class HandleGuard {
 public:
  explicit HandleGuard(HANDLE h = nullptr) : h_(h) {}
  ~HandleGuard() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_;
};

class WinProcess : public Process {
 public:
  explicit WinProcess(HANDLE h) : h_(h) {}
  bool exited(long* exitCode) override {
    if (WaitForSingleObject(h_.get(), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(h_.get(), &code);
    *exitCode = long(code);
    return true;
  }
  void terminate() override { TerminateProcess(h_.get(), 1); }

 private:
  HandleGuard h_;
};

// A Linux program started under Wine: Wine hands out no usable process handle for it, so it is
// followed through its debugging connection instead.
class UnixProcess : public Process {
 public:
  bool exited(long*) override { return false; }
  void terminate() override {}
  bool observable() const override { return false; }
};

std::string unixPath(const std::string& path) {
  UnixNameFn unixName = wineUnixName();
  if (!unixName) return "";
  char* u = unixName(app::utf8ToWide(path).c_str());
  if (!u) return "";
  std::string result(u);
  HeapFree(GetProcessHeap(), 0, u);
  return result;
}

bool isPeFile(const std::wstring& path);

bool isUnixProgram(const std::string& program) { return wineUnixName() && !isPeFile(app::utf8ToWide(program)); }

// Runs a command line through the Unix shell (Wine starts Unix programs from their Z: path; the
// shell gives them their redirections).
bool runShell(const std::string& command) {
  std::wstring cmd = app::utf8ToWide(windowsCommandLine({"/bin/sh", "-c", command}));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\sh", cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return false;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return true;
}

// The Unix process the browser is tied to under Wine, from the status file this program reads as
// its own (0 when unknown). Wine answers it for the program's Wine server, which ends once the last
// program of the session has ended (or at once with wineserver -k); should it answer for the
// program itself, the tie is only tighter.
long tieProcessId() {
  auto status = readSmallFile("Z:\\proc\\self\\status");
  if (!status) return 0;
  size_t at = status->find("\nPid:");
  if (at == std::string::npos) return 0;
  long pid = 0;
  for (size_t i = at + 5; i < status->size() && status->at(i) != '\n'; ++i) {
    const char c = status->at(i);
    if (c >= '0' && c <= '9') {
      if (pid > 100000000) return 0;
      pid = pid * 10 + (c - '0');
    } else if (c != ' ' && c != '\t') {
      return 0;
    }
  }
  return pid;
}

std::vector<std::string> unixArgv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{unixPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

HANDLE openNul(bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, 0, nullptr);
}

// Starts the program with the given standard output (or NUL); the process handle, or null.
HANDLE spawn(const std::string& program, const std::vector<std::string>& args, HANDLE out) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring cmd = app::utf8ToWide(windowsCommandLine(argv));
  std::wstring exe = app::utf8ToWide(program);
  HandleGuard in(openNul(false)), nul(openNul(true));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.get();
  si.hStdOutput = out ? out : nul.get();
  si.hStdError = nul.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

namespace {

bool isPeFile(const std::wstring& path) {
  HandleGuard f(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (f.get() == INVALID_HANDLE_VALUE) return false;
  char magic[2] = {};
  DWORD got = 0;
  return ReadFile(f.get(), magic, 2, &got, nullptr) && got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

std::unique_ptr<Process> startProcess(const std::string& program, const std::vector<std::string>& args) {
  if (isUnixProgram(program)) {
    // Beside it a watcher ends it once the tie is gone: a Windows program that Wine ends (a crash,
    // a kill) takes no Unix program it started with it, and a browser left behind would run on for
    // good. Wine starts the shell detached, so the watcher is told the id to follow.
    const std::string run = shellCommand(unixArgv(program, args)) + " </dev/null >/dev/null 2>&1";
    const long self = tieProcessId();
    const std::string command =
        self > 1 ? run + " & child=$!; while kill -0 " + std::to_string(self) +
                       " 2>/dev/null && kill -0 $child 2>/dev/null; do sleep 1; done; kill $child 2>/dev/null"
                 : "exec " + run;
    if (!runShell(command)) return nullptr;
    return std::make_unique<UnixProcess>();
  }
  HANDLE h = spawn(program, args, nullptr);
  if (!h) return nullptr;
  return std::make_unique<WinProcess>(h);
}

std::optional<std::string> runForOutput(const std::string& program, const std::vector<std::string>& args,
                                        int timeoutMs) {
  if (isUnixProgram(program)) {
    // The output goes to a file of ours, renamed into place once the program has ended.
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) return std::nullopt;
    const std::string file = app::wideToUtf8(temp) + "ivra-output-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(ivra::steadyMs()) + ".txt";
    const std::string target = unixPath(file);
    if (target.empty()) return std::nullopt;
    const std::string part = shellQuote(target + ".part");
    if (!runShell(shellCommand(unixArgv(program, args)) + " </dev/null >" + part + " 2>/dev/null && mv " + part + " " +
                  shellQuote(target)))
      return std::nullopt;
    const int64_t deadline = ivra::steadyMs() + timeoutMs;
    while (ivra::steadyMs() < deadline) {
      if (auto text = readSmallFile(file)) {
        removeFile(file);
        return text;
      }
      ivra::sleepMs(5);
    }
    return std::nullopt;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return std::nullopt;
  HandleGuard r(readEnd), w(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HandleGuard proc(spawn(program, args, writeEnd));
  CloseHandle(w.release());
  if (!proc.get()) return std::nullopt;
  std::string out;
  const int64_t deadline = ivra::steadyMs() + timeoutMs;
  while (ivra::steadyMs() < deadline) {
    DWORD avail = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr)) break;  // the writer is gone
    if (avail == 0) {
      if (WaitForSingleObject(proc.get(), 10) == WAIT_OBJECT_0) {
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) break;
      }
      continue;
    }
    char buf[1024];
    DWORD got = 0;
    if (!ReadFile(readEnd, buf, avail < sizeof buf ? avail : DWORD(sizeof buf), &got, nullptr) || got == 0) break;
    if (out.size() < 65536) out.append(buf, got);
  }
  if (WaitForSingleObject(proc.get(), DWORD(timeoutMs)) != WAIT_OBJECT_0) {
    TerminateProcess(proc.get(), 1);
    return std::nullopt;
  }
  DWORD code = 1;
  GetExitCodeProcess(proc.get(), &code);
  if (code != 0) return std::nullopt;
  return out;
}

bool isFile(const std::string& path) {
  DWORD a = GetFileAttributesW(app::utf8ToWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> readSmallFile(const std::string& path) {
  HandleGuard f(CreateFileW(app::utf8ToWide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
  if (f.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string s(65536, '\0');
  DWORD got = 0;
  if (!ReadFile(f.get(), s.data(), DWORD(s.size()), &got, nullptr)) return std::nullopt;
  s.resize(got);
  return s;
}

bool removeFile(const std::string& path) {
  return DeleteFileW(app::utf8ToWide(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool makeDirectories(const std::string& path) {
  std::wstring w = app::utf8ToWide(path);
  for (size_t i = 3; i <= w.size(); ++i) {
    if (i == w.size() || w[i] == L'\\' || w[i] == L'/') {
      std::wstring part = w.substr(0, i);
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
  }
  DWORD a = GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

std::string pathForBrowser(const std::string& program, const std::string& path) {
  if (!isUnixProgram(program)) return path;
  std::string u = unixPath(path);
  return u.empty() ? path : u;
}

std::string findBrowser(const std::string& folderOrProgram) {
  if (!folderOrProgram.empty()) {
    if (isFile(folderOrProgram)) return folderOrProgram;
    for (const char* name : {"chrome.exe", "chromium.exe", "chromium", "chrome"}) {
      std::string p = joinPath(folderOrProgram, name);
      if (isFile(p)) return p;
    }
    return "";
  }
  wchar_t found[MAX_PATH];
  for (const wchar_t* name : {L"chrome.exe", L"chromium.exe"})
    if (SearchPathW(nullptr, name, nullptr, MAX_PATH, found, nullptr)) return app::wideToUtf8(found);
  if (wineUnixName()) {
    // Debian's package: the program itself (its launcher in /usr/bin is a shell script).
    for (const char* p : {"Z:\\usr\\lib\\chromium\\chromium", "Z:\\usr\\bin\\chromium"})
      if (isFile(p)) return p;
  }
  return "";
}

bool runningAsRoot() {
  if (!wineUnixName()) return false;
  // Under Wine the program is a Unix process; its user is in its status file.
  auto status = readSmallFile("Z:\\proc\\self\\status");
  if (!status) return false;
  size_t at = status->find("\nUid:");
  if (at == std::string::npos) return false;
  size_t i = at + 5;
  while (i < status->size() && (status->at(i) == ' ' || status->at(i) == '\t')) ++i;
  return status->compare(i, 2, "0\t") == 0 || status->compare(i, 2, "0 ") == 0;
}

}  // namespace browser::sys
