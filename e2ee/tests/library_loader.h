// Loads ivra_private_mls from the folder of the running test program by its full path and binds
// its four exports by name, the way the program does.
#pragma once

#include <memory>
#include <string>

#include "e2ee/ivra_e2ee.h"

namespace ivra::e2ee::fixture {

struct LoadedLibrary {
  ivra_e2ee_call_fn call = nullptr;
  ivra_e2ee_create_fn create = nullptr;
  ivra_e2ee_destroy_fn destroy = nullptr;
  ivra_e2ee_free_fn release = nullptr;
  void* module = nullptr;
};

// Null with the reason in error when the file cannot be loaded or an export is missing. The library
// stays loaded for the rest of the process.
std::unique_ptr<LoadedLibrary> loadE2eeLibrary(std::string& error);
// The folder of the running program, with a trailing separator.
std::string programFolder();
// Whether a module whose file name is given is loaded in this process.
bool moduleLoaded(const std::string& fileName);
// How a program run by runProgram ended.
struct ProgramEnd {
  enum How { Exited, Crashed, TimedOut, NotStarted } how = NotStarted;
  int code = 0;  // the exit code when it exited
};
// Runs a program with one argument (none when empty) and waits for it at most the given time; one
// still running then is killed.
ProgramEnd runProgram(const std::string& path, const std::string& argument, int timeoutSeconds);
// Sets an environment variable for this process and every module in it.
void setEnvironment(const std::string& name, const std::string& value);
std::string environment(const std::string& name);

}  // namespace ivra::e2ee::fixture
