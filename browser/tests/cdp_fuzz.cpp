// Protocol text from the browser: the message parser and the Base64 decoder take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "browser/cdp_message.h"
#include "browser/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  browser::CdpMessage m;
  if (browser::parseCdpMessage(text, m)) browser::jsonText(m.body);
  app::base64Decode(text);
  return 0;
}
