// Fuzzes the JSON entry point: each input is up to eight requests, one a line, sent to a fresh
// handle that already has an identity, a group "g" and a pending join "j". Every reply must be
// either a JSON object with "ok": true (code 0) or exactly the fixed rejection (code 1).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "e2ee/ivra_e2ee.h"

namespace {

const std::string_view kRejected = IVRA_E2EE_REJECTED;

void check(bool ok) {
  if (!ok) std::abort();
}

void send(uint64_t handle, std::string_view request) {
  if (request.empty()) return;
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  const int32_t code = ivra_e2ee_call(handle, reinterpret_cast<const uint8_t*>(request.data()),
                                      uint32_t(request.size()), &reply, &length);
  check(reply != nullptr && length > 0);
  const std::string_view text(reinterpret_cast<const char*>(reply), length);
  if (code == 0) {
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    check(parsed.is_object() && parsed.value("ok", false) == true);
  } else {
    check(code == 1 && text == kRejected);
  }
  ivra_e2ee_free(reply, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t handle = ivra_e2ee_create();
  check(handle != 0);
  send(handle, R"({"method":"init","identity":"fuzz"})");
  send(handle, R"({"method":"begin","id":"g","group":"g"})");
  send(handle, R"({"method":"join-start","id":"j"})");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 8 && !input.empty(); ++i) {
    const size_t end = input.find('\n');
    send(handle, input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  ivra_e2ee_destroy(handle);
  return 0;
}
