/*
 * Turns the oldest OpenSSL error queued on this thread into text and discards the others.
 */
#include "base/openssl_handles.h"

#include <openssl/err.h>

namespace ivra {

std::string opensslErrorText() {
  unsigned long code = ERR_get_error();
  std::string text;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text = buf;
  }
  ERR_clear_error();
  return text;
}

}  // namespace ivra
