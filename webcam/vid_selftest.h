// --vid-selftest: the camera's media path without a camera, a window or a network (conversion of
// every capture layout, VP8 round trips, the RTP receive path under simulated reordering and loss,
// JPEG with and without Huffman tables), written as its own report of PASS and FAIL lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// True when no check failed; false also when the report cannot be created.
bool vidSelfTest(const std::u16string& reportPath);

// The verdict line for a failure count.
std::string vidVerdict(int failures);

// The RTP packets the self-test sends for one encoded frame: at most 1100 payload bytes each behind
// a 4-byte VP8 descriptor with a 15-bit picture id; seq and pictureId advance.
std::vector<std::vector<uint8_t>> vidPacketizeFrame(const std::vector<uint8_t>& frame, uint32_t timestamp,
                                                    uint16_t& seq, uint16_t& pictureId);

// The simulation's random numbers in [0, 100): two 32-bit Mersenne-twister draws per number.
struct VidUniform;

// RTP time stamp of the first simulated frame: near enough to 2^32 that 90 frames 6000 apart wrap.
inline constexpr uint32_t kVidFirstTimestamp = 4294967296u - 50u * 6000u;

}  // namespace app
