// Owning handles for OpenSSL's libssl objects (the libcrypto ones are in openssl_handles.h).
#pragma once

#include <openssl/ssl.h>

#include "base/openssl_handles.h"

namespace ivra {

using SslCtxPtr = OsslPtr<SSL_CTX, SSL_CTX_free>;
using SslPtr = OsslPtr<SSL, SSL_free>;  // frees the BIOs set into it too

}  // namespace ivra
