/*
 * Locates the running program through /proc, loads the library that lies beside it and looks up
 * its four entry points. It also starts child programs under a time limit and reads or sets
 * environment variables. Nothing here closes the module handle, so the bound function pointers
 * outlive the LoadedLibrary that carried them.
 */
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "e2ee/tests/library_loader.h"

namespace ivra::e2ee::fixture {

std::string programFolder() {
  char path[4096];
  // readlink adds no terminator, so the string is built from the returned length. "/opt/t/run"
  // gives "/opt/t/".
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string s(path, size_t(n));
  return s.substr(0, s.find_last_of('/') + 1);
}

std::unique_ptr<LoadedLibrary> loadE2eeLibrary(std::string& error) {
  const std::string path = programFolder() + "ivra_private_mls.so";
  // RTLD_NOW resolves every undefined function at load, so a missing one fails here and not at a
  // later call. RTLD_LOCAL keeps the library's symbols out of the lookup of modules loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = dlerror();
    return nullptr;
  }
  auto lib = std::make_unique<LoadedLibrary>();
  lib->module = module;
  lib->call = reinterpret_cast<ivra_e2ee_call_fn>(dlsym(module, "ivra_e2ee_call"));
  lib->create = reinterpret_cast<ivra_e2ee_create_fn>(dlsym(module, "ivra_e2ee_create"));
  lib->destroy = reinterpret_cast<ivra_e2ee_destroy_fn>(dlsym(module, "ivra_e2ee_destroy"));
  lib->release = reinterpret_cast<ivra_e2ee_free_fn>(dlsym(module, "ivra_e2ee_free"));
  if (!lib->call || !lib->create || !lib->destroy || !lib->release) {
    error = "an export is missing";
    return nullptr;
  }
  return lib;
}

// Compares the end of each mapping with "/" plus the name, so "a.so" does not match "/x/ba.so".
// The length test comes first to keep the subtraction from wrapping.
bool moduleLoaded(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= fileName.size() + 1 &&
        line.compare(line.size() - fileName.size() - 1, std::string::npos, "/" + fileName) == 0)
      return true;
  return false;
}

ProgramEnd runProgram(const std::string& path, const std::string& argument, int timeoutSeconds) {
  std::string program = path, first = argument;
  char* argv[] = {program.data(), argument.empty() ? nullptr : first.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return {};
  int status = 0;
  // Polls about every 10 ms; a limit of 5 seconds allows some 500 sleeps.
  for (int waited = 0;; waited += 10) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return {};
    if (waited >= timeoutSeconds * 1000) {
      kill(pid, SIGKILL);
      // Waits for the killed child, so that it does not remain as a zombie.
      waitpid(pid, &status, 0);
      return {ProgramEnd::TimedOut};
    }
    usleep(10000);
  }
  if (WIFEXITED(status)) return {ProgramEnd::Exited, WEXITSTATUS(status)};
  return {ProgramEnd::Crashed};
}

void setEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

std::string environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

}  // namespace ivra::e2ee::fixture
