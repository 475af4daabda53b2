/*
 * Owns one library handle from construction until close() and passes JSON requests through it one
 * at a time. The same mutex covers call() and close(), so a handle is not destroyed while a
 * request is using it. A zero handle marks the closed state.
 */
#include "private_messaging/crypto_engine.h"

#include <stdexcept>
#include <string>

#include "base/secure_wipe.h"

namespace app {

CryptoEngine::CryptoEngine(std::shared_ptr<CryptoModule> module) : mModule(std::move(module)) {
  if (!mModule || !mModule->create || !mModule->call || !mModule->release || !mModule->destroy)
    throw std::runtime_error("Private crypto module API unavailable");
  mHandle = mModule->create();
  if (mHandle == 0) throw std::runtime_error("Private crypto unavailable");
}

CryptoEngine::~CryptoEngine() { close(); }

void CryptoEngine::close() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Makes a second close harmless, such as the destructor's after an explicit one.
  if (mHandle == 0) return;
  mModule->destroy(mHandle);
  mHandle = 0;
}

JsonValue CryptoEngine::call(std::string_view request) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mHandle == 0) throw std::runtime_error("Private crypto session closed");
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  const int32_t rc = mModule->call(mHandle, reinterpret_cast<const uint8_t*>(request.data()),
                                   static_cast<uint32_t>(request.size()), &reply, &replyLength);
  if (!reply) throw std::runtime_error("Private crypto operation rejected");
  JsonValue parsed;
  bool ok = false;
  std::string text;
  // An exception from the copy or the parser must not skip the wipe and the release below, so it
  // only clears ok.
  try {
    text.assign(reinterpret_cast<const char*>(reply), replyLength);
    ok = parseJson(text, parsed);
  } catch (...) {
    ok = false;
  }
  // The reply may carry keys or plaintext: wiped before the buffer goes back.
  secureWipe(text);
  mModule->release(reply, replyLength);
  if (rc != 0 || !ok || !parsed.getBool("ok")) {
    // A refused reply may have parsed in part or in full, so its values are wiped before the
    // throw.
    secureWipe(parsed);
    throw std::runtime_error("Private crypto operation rejected");
  }
  return parsed;
}

}  // namespace app
