// A test tool (not shipped): one engine of the encryption library behind standard input and
// output, so that a script can be a member of an encrypted conversation. Each input line is one
// JSON request; each output line is the library's reply, or {"ok":false} when it gave none.
#include <cstdio>
#include <iostream>
#include <string>

#include "e2ee/ivra_e2ee.h"

int main() {
  const uint64_t handle = ivra_e2ee_create();
  if (handle == 0) return 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    uint8_t* reply = nullptr;
    uint32_t length = 0;
    ivra_e2ee_call(handle, reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()), &reply,
                   &length);
    if (reply) {
      std::fwrite(reply, 1, length, stdout);
      ivra_e2ee_free(reply, length);
    } else {
      std::fputs("{\"ok\":false}", stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  ivra_e2ee_destroy(handle);
  return 0;
}
