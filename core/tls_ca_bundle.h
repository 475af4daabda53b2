// The trusted roots of the fallback transport and of the media-server connections: a PEM bundle
// built from the system's ROOT store plus extra roots shipped with the program, kept as
// "ivra_ca_bundle2.pem" in the user's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/tls_transport.h"

namespace net {

// One DER certificate as PEM text (64-character Base64 lines, LF line ends).
std::string pemFromDer(const uint8_t* der, size_t length);

// Appends PEM text, and a line feed when it does not end with one.
void appendPemText(std::string& bundle, std::string_view pem);

// IVRA_TEST_CA_FILE replaces every root, so it is honoured only in test runs: while the API base
// address is a loopback address, or after a test program allowed it here.
void setTestCaFileAllowed(bool allowed);
// The IVRA_TEST_CA_FILE path when it is set and honoured now; else empty.
std::string testCaFile();

// Path (UTF-8) of a PEM bundle of the ROOT store's certificates plus extraPem, or empty when none
// can be made. The test CA file when honoured. A cached bundle file is reused only while it holds
// exactly what would be written now (and is fresh), so another program cannot swap the roots.
std::string caBundlePath(const std::string& extraPem);

// The fallback transport's roots, worked out once per process: the bundle with the pack's
// L:CAROOTS entry, carried in memory as verified (or the test CA file by path).
CaBundle fallbackCaBundle();

}  // namespace net
