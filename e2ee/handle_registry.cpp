#include "e2ee/handle_registry.h"

#include <openssl/crypto.h>

#include <chrono>
#include <thread>
#include <vector>

namespace ivra::e2ee {

namespace {
// Trivially destructible, so they stay usable while the library's other statics are released.
std::atomic<bool> gReleasing{false};
std::atomic<int> gUses{0};

// How long the release waits for calls still running on other threads before it leaves the
// registry to the process instead.
constexpr auto kReleaseWait = std::chrono::seconds(2);

HandleRegistry* sharedRegistry() {
  // Its own allocation, so that nothing of it (not even its mutex) is released while a call may
  // still use it.
  static struct Holder {
    HandleRegistry* registry = new HandleRegistry();
    ~Holder() {
      // Both sides are sequentially consistent: either a new use sees the flag, or the wait below
      // sees that use.
      gReleasing = true;
      const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
      while (gUses.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return;  // a call still runs: leave it be
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      delete registry;
    }
  } holder;
  return holder.registry;
}
}  // namespace

HandleRegistry::HandleRegistry() {
  // Everything the library needs is linked in: no configuration file, and so no provider or
  // engine module named by one, is ever loaded. OpenSSL never tears itself down at exit: a
  // process may end while other threads are still inside calls, and those calls go on using it.
  // This is the library's first use of OpenSSL (every export but the free goes through the
  // registry), so the choice holds.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}

// Only released once no call is in progress (see the holder above), so every engine goes with it.
HandleRegistry::~HandleRegistry() = default;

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

RegistryUse::RegistryUse() noexcept {
  ++gUses;
  if (gReleasing) return;
  try {
    mRegistry = sharedRegistry();
  } catch (...) {}
}

RegistryUse::~RegistryUse() { --gUses; }

}  // namespace ivra::e2ee
