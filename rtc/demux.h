// Classification of datagrams arriving on the one bundled UDP flow (RFC 7983), and a check of DTLS
// record framing before the bytes reach OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtc {

enum class PacketKind { Stun, Dtls, Rtp, Rtcp, TurnChannel, Unknown };

PacketKind classify(const uint8_t* data, size_t size);

// True when the datagram is a sequence of whole DTLS 1.0/1.2 records (13-byte headers, lengths
// within the datagram, at most 2^14 + 2048 bytes each).
bool isWellFormedDtls(const uint8_t* data, size_t size);

// Content type of the first record (20..63), or 0.
uint8_t dtlsContentType(const uint8_t* data, size_t size);

}  // namespace rtc
