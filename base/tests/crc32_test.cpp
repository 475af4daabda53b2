/*
 * Checks the CRC-32 of nine ASCII digits against the standard check value.
 */
#include <gtest/gtest.h>

#include "base/crc32.h"

TEST(Crc32, KnownValue) {
  const char* s = "123456789";
  EXPECT_EQ(app::crc32(reinterpret_cast<const uint8_t*>(s), 9), 0xCBF43926u);
}
