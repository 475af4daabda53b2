// RTP (RFC 3550) headers and the RTCP packets the library reads and writes: sender and receiver
// reports, SDES CNAME, BYE, generic NACK (RFC 4585) and picture loss indication.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtc/byte_io.h"

namespace rtc {

struct RtpHeader {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t headerSize = 0;   // fixed header, CSRCs and extension
  size_t payloadSize = 0;  // without padding
};

// Parses the header of an RTP packet; nullopt when malformed (lengths, version, padding).
std::optional<RtpHeader> parseRtp(const uint8_t* data, size_t size);

// Value of the header extension element with the given id (RFC 8285, one- or two-byte form).
std::optional<binary> rtpHeaderExtension(const uint8_t* data, size_t size, int id);

// True when a packet on a muxed RTP/RTCP flow is RTCP (RFC 5761: packet types 192..223).
bool isRtcp(const uint8_t* data, size_t size);

// Writes a 12-byte RTP header (no CSRC, no extension) followed by the payload.
binary buildRtp(bool marker, uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, const uint8_t* payload,
                size_t payloadSize);

namespace rtcp {

enum Type : uint8_t { kSR = 200, kRR = 201, kSDES = 202, kBYE = 203, kAPP = 204, kRTPFB = 205, kPSFB = 206 };

struct ReportBlock {
  uint32_t ssrc = 0;
  uint8_t fractionLost = 0;
  int32_t cumulativeLost = 0;  // 24-bit signed
  uint32_t highestSeq = 0;
  uint32_t jitter = 0;
  uint32_t lastSr = 0;
  uint32_t delaySinceLastSr = 0;
};

struct SenderInfo {
  uint64_t ntp = 0;
  uint32_t rtpTimestamp = 0;
  uint32_t packetCount = 0;
  uint32_t octetCount = 0;
};

// One packet of a compound RTCP datagram.
struct Packet {
  uint8_t type = 0;
  uint8_t count = 0;              // report count or feedback format
  const uint8_t* body = nullptr;  // after the 4-byte header
  size_t bodySize = 0;
};

// Walks a compound packet; false when any packet is malformed (the callback has seen those before).
bool forEach(const uint8_t* data, size_t size, const std::function<void(const Packet&)>& fn);

struct Parsed {
  std::optional<uint32_t> senderSsrc;
  std::optional<SenderInfo> senderInfo;  // from SR
  std::vector<ReportBlock> reports;      // from SR and RR
  std::vector<std::pair<uint32_t, std::string>> cnames;
  std::vector<uint32_t> byes;
  std::vector<std::pair<uint32_t, uint16_t>> nacks;  // media SSRC, lost sequence number
  std::vector<uint32_t> plis;                        // media SSRC of each picture loss indication
  std::vector<uint32_t> firs;                        // media SSRC of each full intra request
  bool valid = true;
};
Parsed parse(const uint8_t* data, size_t size);

binary buildSenderReport(uint32_t ssrc, const SenderInfo& info, const std::vector<ReportBlock>& blocks);
binary buildReceiverReport(uint32_t ssrc, const std::vector<ReportBlock>& blocks);
binary buildSdesCname(uint32_t ssrc, const std::string& cname);
binary buildNack(uint32_t senderSsrc, uint32_t mediaSsrc, std::vector<uint16_t> lost);
binary buildPli(uint32_t senderSsrc, uint32_t mediaSsrc);

}  // namespace rtcp
}  // namespace rtc
