# Writes the SHA-256 of the built encryption library into a source file: the program accepts only
# that file. Run with -DLIBRARY=<dll> -DOUTPUT=<cpp>.
file(SHA256 "${LIBRARY}" digest)
set(text "// Generated at build time from the library built with this program.\n#include \"private_messaging/crypto_engine_factory.h\"\n\nnamespace app {\n\nconst char* expectedCryptoModuleDigest() { return \"${digest}\"; }\n\n}  // namespace app\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
