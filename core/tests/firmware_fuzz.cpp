// Fuzzes the firmware-table walk and the serial clean-up with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/device_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  app::firmwareIdentityText(data, size);
  app::normalizeFirmwareSerial(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
