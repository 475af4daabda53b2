// One handle of the encryption library behind its four exports: each JSON request becomes a
// checked, parsed reply; failures surface only as "Private crypto operation rejected". The module
// (how the exports were bound) is shared; the platform's loader makes it.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "base/json.h"
#include "e2ee/ivra_e2ee.h"

namespace app {

// The bound exports of one loaded library; the holder's destructor unloads it.
struct CryptoModule {
  virtual ~CryptoModule() = default;
  ivra_e2ee_create_fn create = nullptr;
  ivra_e2ee_call_fn call = nullptr;
  ivra_e2ee_free_fn release = nullptr;
  ivra_e2ee_destroy_fn destroy = nullptr;
};

class CryptoEngine {
 public:
  // Creates one library handle; "Private crypto unavailable" when the library gives none.
  explicit CryptoEngine(std::shared_ptr<CryptoModule> module);
  ~CryptoEngine();
  CryptoEngine(const CryptoEngine&) = delete;
  CryptoEngine& operator=(const CryptoEngine&) = delete;

  // The parsed reply of a request whose reply says "ok": true; else a runtime error.
  JsonValue call(std::string_view request);
  // Destroys the handle; later calls fail with "Private crypto session closed".
  void close();

 private:
  std::shared_ptr<CryptoModule> mModule;
  uint64_t mHandle = 0;
  std::mutex mMutex;
};

}  // namespace app
