// A small DLL shaped like the program's encryption library: four C exports with plain arguments,
// OpenSSL linked statically. The build check that undecorated exports, ordinals and static OpenSSL
// work before the real library exists.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

// SHA-256 of the request, returned in a buffer the caller hands back to smoke_free.
int32_t smoke_call(uint64_t handle, const uint8_t* req, uint32_t reqLen, uint8_t** reply, uint32_t* replyLen) {
  if (!reply || !replyLen || (!req && reqLen)) return 1;
  *reply = nullptr;
  *replyLen = 0;
  if (handle != 1) return 2;
  auto* out = static_cast<uint8_t*>(std::malloc(32));
  if (!out) return 1;
  unsigned int n = 0;
  if (!EVP_Digest(req, reqLen, out, &n, EVP_sha256(), nullptr) || n != 32) {
    std::free(out);
    return 1;
  }
  *reply = out;
  *replyLen = n;
  return 0;
}

uint64_t smoke_create() { return 1; }
void smoke_destroy(uint64_t) {}
void smoke_free(uint8_t* buf, uint32_t len) {
  if (buf) OPENSSL_cleanse(buf, len);
  std::free(buf);
}
}
