#include "e2ee/handle_registry.h"

#include <openssl/crypto.h>

#include <vector>

namespace ivra::e2ee {

namespace {
std::atomic<bool> gProcessEnding{false};
}  // namespace

void processEnding() noexcept { gProcessEnding = true; }

HandleRegistry::HandleRegistry() {
  // Everything the library needs is linked in: no configuration file, and so no provider or
  // engine module named by one, is ever loaded. OpenSSL never tears itself down at exit: a
  // process may end while other threads are still inside calls, and those calls go on using it.
  // This is the library's first use of OpenSSL (every export but the free goes through the
  // registry), so the choice holds.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}

HandleRegistry::~HandleRegistry() {
  std::map<uint64_t, std::shared_ptr<Context>> handles;
  {
    std::lock_guard lock(mMutex);
    handles.swap(mHandles);
  }
  for (auto& [handle, context] : handles) {
    // At process exit a thread that was ended, or still runs, in the middle of a call may own
    // the mutex; waiting for it would hang the exit, so such a context is left as it is. It is
    // kept for good, and reachable, so that it is never released under the call.
    std::unique_lock lock(context->mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      context->engine.reset();
    } else {
      static auto* const busy = new std::vector<std::shared_ptr<Context>>();
      busy->push_back(std::move(context));
    }
  }
}

uint64_t HandleRegistry::create() noexcept {
  try {
    // Made before any lock is taken; released unregistered when the registry is full.
    auto context = std::make_shared<Context>();
    context->engine = std::make_unique<E2eeEngine>();
    std::lock_guard lock(mMutex);
    if (mHandles.size() >= kMaxHandles) return 0;
    const uint64_t handle = mCounter.fetch_add(1);
    if (handle == 0) {
      mCounter.store(0);  // wrapped: stay there rather than hand out 1 again
      return 0;
    }
    mHandles.emplace(handle, std::move(context));
    return handle;
  } catch (...) {
    return 0;
  }
}

void HandleRegistry::destroy(uint64_t handle) noexcept {
  try {
    std::shared_ptr<Context> context;
    {
      std::lock_guard lock(mMutex);
      auto it = mHandles.find(handle);
      if (it == mHandles.end()) return;
      context = std::move(it->second);
      mHandles.erase(it);
    }
    std::lock_guard lock(context->mutex);  // waits for a call in progress
    context->engine.reset();
  } catch (...) {}
}

std::shared_ptr<Context> HandleRegistry::find(uint64_t handle) {
  std::lock_guard lock(mMutex);
  auto it = mHandles.find(handle);
  return it == mHandles.end() ? nullptr : it->second;
}

HandleRegistry& handleRegistry() {
  // Its own allocation, so that nothing of it (not even its mutex) is released when the process
  // ends instead of the library being unloaded.
  static struct Holder {
    HandleRegistry* registry = new HandleRegistry();
    ~Holder() {
      if (!gProcessEnding) delete registry;
    }
  } holder;
  return *holder.registry;
}

}  // namespace ivra::e2ee
