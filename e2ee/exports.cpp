// The library's four C exports over the handle registry and the engines.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/secure_wipe.h"
#include "e2ee/handle_registry.h"
#include "e2ee/ivra_e2ee.h"
#include "e2ee/request_frame.h"

using ivra::e2ee::Json;

namespace {

constexpr char kRejected[] = IVRA_E2EE_REJECTED;

// Parse, run, serialise. Any failure of any kind becomes the one rejection reply.
int32_t runRequest(ivra::e2ee::E2eeEngine& engine, const std::string& text, std::string& replyText) {
  Json request, reply;
  struct WipeBoth {
    Json& a;
    Json& b;
    // Declared after both objects, the wiper is destroyed first and so still finds them alive, on
    // the normal return as well as after an exception.
    ~WipeBoth() {
      ivra::e2ee::wipeJson(a);
      ivra::e2ee::wipeJson(b);
    }
  } wipe{request, reply};
  try {
    request = ivra::e2ee::parseRequest(text);
    reply = engine.dispatch(request);
    reply["ok"] = true;
    replyText = ivra::e2ee::writeReply(reply);
    return 0;
  } catch (...) {
    // The text may already hold part of a real reply, so it is wiped before the rejection replaces
    // it.
    app::secureWipe(replyText);
    replyText.assign(kRejected, sizeof kRejected - 1);
    return 1;
  }
}

}  // namespace

extern "C" {

// Returns 0 with a reply, 1 for a rejected or failed request and 2 when the handle has no live
// engine. With 1 the reply may be the rejection text or null, so callers must check the pointer.
int32_t ivra_e2ee_call(uint64_t handle, const uint8_t* request, uint32_t requestLength, uint8_t** reply,
                       uint32_t* replyLength) {
  if (reply) *reply = nullptr;
  if (replyLength) *replyLength = 0;
  if (!reply || !replyLength || !request || requestLength == 0 || requestLength > IVRA_E2EE_MAX_REQUEST) return 1;
  // Declared outside the try so that the outer handler can wipe them too.
  std::string text, replyText;
  try {
    const ivra::e2ee::RegistryUse use;
    if (!use.registry()) return 2;
    // The shared pointer keeps the context and its mutex alive while this call waits, even if the
    // handle is destroyed meanwhile.
    std::shared_ptr<ivra::e2ee::Context> context = use.registry()->find(handle);
    if (!context) return 2;
    std::lock_guard lock(context->mutex);
    if (!context->engine) return 2;  // destroyed while this call waited
    int32_t code = 1;
    try {
      text.assign(reinterpret_cast<const char*>(request), requestLength);
      code = runRequest(*context->engine, text, replyText);
      // The buffer passes to the caller, who returns it through ivra_e2ee_free; the text in it has
      // no terminating zero.
      auto* buffer = static_cast<uint8_t*>(std::malloc(replyText.size()));
      if (buffer) {
        std::memcpy(buffer, replyText.data(), replyText.size());
        *reply = buffer;
        *replyLength = uint32_t(replyText.size());
      } else {
        code = 1;
      }
    } catch (...) {
      code = 1;
    }
    app::secureWipe(text);
    app::secureWipe(replyText);
    return code;
  } catch (...) {
    app::secureWipe(text);
    app::secureWipe(replyText);
    return 1;
  }
}

uint64_t ivra_e2ee_create(void) {
  try {
    const ivra::e2ee::RegistryUse use;
    return use.registry() ? use.registry()->create() : 0;
  } catch (...) {
    // Exceptions must not cross the C boundary; 0 stands for no handle.
    return 0;
  }
}

void ivra_e2ee_destroy(uint64_t handle) {
  try {
    const ivra::e2ee::RegistryUse use;
    if (use.registry()) use.registry()->destroy(handle);
  } catch (...) {}
}

void ivra_e2ee_free(uint8_t* buffer, uint32_t length) {
  if (!buffer) return;
  // The length must be the one ivra_e2ee_call reported, as it decides how many bytes are wiped.
  app::secureWipe(buffer, length);
  std::free(buffer);
}

}  // extern "C"
