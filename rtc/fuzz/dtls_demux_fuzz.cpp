/*
 * Runs arbitrary bytes through the datagram classifiers, whose answers are ignored.
 */
#include <cstddef>
#include <cstdint>

#include "rtc/demux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtc::classify(data, size);
  rtc::isWellFormedDtls(data, size);
  rtc::dtlsContentType(data, size);
  return 0;
}
