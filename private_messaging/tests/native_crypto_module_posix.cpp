/*
 * Finds the running program's folder, loads the encryption library from there at run time and
 * hands its four C entry points back as a module, throwing when the library or one of them can't
 * be found.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "private_messaging/tests/native_crypto_module.h"

namespace pm_test {
namespace {

// The library stays loaded for the rest of the process, as in the library's own tests.
struct PosixModule : app::CryptoModule {
  void* handle = nullptr;
};

std::string programFolder() {
  char path[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string s(path, static_cast<size_t>(n));
  // The slash is kept for the file name to follow: "/opt/t/run" gives "/opt/t/".
  return s.substr(0, s.find_last_of('/') + 1);
}

}  // namespace

std::shared_ptr<app::CryptoModule> nativeCryptoModule() {
  auto m = std::make_shared<PosixModule>();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
  m->handle = dlopen((programFolder() + "ivra_private_mls.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->handle) throw std::runtime_error("Private crypto module unavailable");
  m->create = reinterpret_cast<ivra_e2ee_create_fn>(dlsym(m->handle, "ivra_e2ee_create"));
  m->call = reinterpret_cast<ivra_e2ee_call_fn>(dlsym(m->handle, "ivra_e2ee_call"));
  m->release = reinterpret_cast<ivra_e2ee_free_fn>(dlsym(m->handle, "ivra_e2ee_free"));
  m->destroy = reinterpret_cast<ivra_e2ee_destroy_fn>(dlsym(m->handle, "ivra_e2ee_destroy"));
  if (!m->create || !m->call || !m->release || !m->destroy)
    throw std::runtime_error("Private crypto module API unavailable");
  return m;
}

}  // namespace pm_test
