// The process-wide map from library handles to their engines. Handles count up from 1 and are
// never reused; at most 64 are live. The registry's mutex guards only the map and the counter; each
// context has its own mutex, held for the whole of a call, and the two are never held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "e2ee/e2ee_engine.h"

namespace ivra::e2ee {

inline constexpr size_t kMaxHandles = 64;

struct Context {
  std::mutex mutex;
  std::unique_ptr<E2eeEngine> engine;  // null once the handle was destroyed
};

class HandleRegistry {
 public:
  HandleRegistry();
  ~HandleRegistry();
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // A new handle with a fresh engine; 0 when 64 are live, the counter wrapped, or anything failed.
  uint64_t create() noexcept;
  // Forgets the handle and deletes its engine once a call in progress on it has finished.
  void destroy(uint64_t handle) noexcept;
  // The context of a live handle, kept alive for the caller even if the handle is destroyed meanwhile.
  std::shared_ptr<Context> find(uint64_t handle);

 private:
  std::mutex mMutex;
  std::map<uint64_t, std::shared_ptr<Context>> mHandles;
  std::atomic<uint64_t> mCounter{1};
};

// A use of the registry of the loaded library, held for the whole of an export's work. The
// registry is made on first use and released when the library is unloaded or a POSIX process
// exits; the release first waits for the uses in progress (threads go on running during exit()),
// and a use begun after that finds no registry. When a Windows process ends, the library's entry
// point runs no destructor at all (dll_main_win32.cpp). Not copyable; one per export call.
class RegistryUse {
 public:
  RegistryUse() noexcept;
  ~RegistryUse();
  RegistryUse(const RegistryUse&) = delete;
  RegistryUse& operator=(const RegistryUse&) = delete;
  // Null once the library is being released.
  HandleRegistry* registry() const { return mRegistry; }

 private:
  HandleRegistry* mRegistry = nullptr;
};

}  // namespace ivra::e2ee
