/*
 * Reads and writes RTP and RTCP packets as byte buffers, keeping no state between calls. The
 * readers check length fields against the bytes that remain before moving on, and give up on a
 * packet, or on the rest of it, when one does not fit. For RTCP, forEach() splits a compound
 * datagram into packets and parse() runs on top of it, gathering what it knows into one Parsed.
 * The builders each return a single packet, so a compound datagram is made by joining their
 * results.
 */
#include "rtc/rtp.h"

#include <algorithm>

namespace rtc {

// headerSize covers the CSRC list and the extension, and payloadSize leaves out padding. For 100
// bytes with no CSRC, a two-word extension and 4 padding bytes, the header is 12 + 4 + 8 = 24 and
// the payload 72.
std::optional<RtpHeader> parseRtp(const uint8_t* data, size_t size) {
  if (size < 12 || (data[0] >> 6) != 2) return std::nullopt;
  RtpHeader h;
  size_t cc = data[0] & 0x0F;
  h.marker = (data[1] & 0x80) != 0;
  h.payloadType = data[1] & 0x7F;
  h.sequence = rd16(data + 2);
  h.timestamp = rd32(data + 4);
  h.ssrc = rd32(data + 8);
  size_t pos = 12 + 4 * cc;
  if (pos > size) return std::nullopt;
  if (data[0] & 0x10) {
    if (size - pos < 4) return std::nullopt;
    // The length counts 32-bit words after the extension's own 4-byte header. It is compared with
    // what remains, which cannot wrap because pos is known not to exceed size.
    size_t extWords = rd16(data + pos + 2);
    pos += 4;
    if (extWords * 4 > size - pos) return std::nullopt;
    pos += extWords * 4;
  }
  size_t end = size;
  if (data[0] & 0x20) {
    // The last byte gives the padding length and counts itself, so 0 is invalid. A value reaching
    // back into the header is refused too.
    size_t pad = data[size - 1];
    if (pad == 0 || pad > end - pos) return std::nullopt;
    end -= pad;
  }
  h.headerSize = pos;
  h.payloadSize = end - pos;
  return h;
}

std::optional<binary> rtpHeaderExtension(const uint8_t* data, size_t size, int id) {
  if (size < 12 || (data[0] >> 6) != 2 || !(data[0] & 0x10)) return std::nullopt;
  size_t pos = 12 + 4 * size_t(data[0] & 0x0F);
  if (size < pos + 4) return std::nullopt;
  uint16_t profile = rd16(data + pos);
  size_t len = size_t(rd16(data + pos + 2)) * 4;
  pos += 4;
  if (len > size - pos) return std::nullopt;
  size_t end = pos + len;
  // 0xBEDE marks one-byte element headers; 0x1000 to 0x100F marks two-byte ones, whose low four
  // bits are left to the application.
  bool oneByte = profile == 0xBEDE, twoByte = (profile & 0xFFF0) == 0x1000;
  if (!oneByte && !twoByte) return std::nullopt;
  while (pos < end) {
    if (data[pos] == 0) {
      ++pos;
      continue;
    }  // padding
    int eid;
    size_t elen;
    if (oneByte) {
      eid = data[pos] >> 4;
      // The one-byte form stores the length minus one: 0x32 is id 3 with 3 data bytes. Id 15 is
      // reserved and ends the search.
      elen = size_t(data[pos] & 0x0F) + 1;
      if (eid == 15) break;
      pos += 1;
    } else {
      if (end - pos < 2) break;
      eid = data[pos];
      elen = data[pos + 1];
      pos += 2;
    }
    if (elen > end - pos) break;
    // Returns a copy of the first match. A two-byte element may have length 0, which gives an
    // empty buffer rather than nullopt.
    if (eid == id) return binary(data + pos, data + pos + elen);
    pos += elen;
  }
  return std::nullopt;
}

bool isRtcp(const uint8_t* data, size_t size) {
  if (size < 2 || (data[0] >> 6) != 2) return false;
  // On a shared port this byte is the RTCP type or RTP's marker and payload type. Type 200 would
  // read as marker plus payload type 72, and parseRtp() would accept it, so this test has to come
  // first.
  return data[1] >= 192 && data[1] <= 223;
}

binary buildRtp(bool marker, uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, const uint8_t* payload,
                size_t payloadSize) {
  binary b;
  b.reserve(12 + payloadSize);
  // 0x80 is version 2 with no padding, extension or CSRC entries, so the header is exactly 12
  // bytes.
  put8(b, 0x80);
  put8(b, uint8_t((marker ? 0x80 : 0) | (pt & 0x7F)));
  put16(b, seq);
  put32(b, ts);
  put32(b, ssrc);
  putBytes(b, payload, payloadSize);
  return b;
}

namespace rtcp {

// fn runs as each packet passes its checks, so it may already have seen some packets when a later
// one makes the result false.
bool forEach(const uint8_t* data, size_t size, const std::function<void(const Packet&)>& fn) {
  size_t pos = 0;
  if (size < 4) return false;
  while (pos < size) {
    if (size - pos < 4) return false;
    const uint8_t* p = data + pos;
    if ((p[0] >> 6) != 2) return false;
    // The field holds the length in words minus one: 7 means 32 bytes, a receiver report with one
    // block.
    size_t len = (size_t(rd16(p + 2)) + 1) * 4;
    if (len > size - pos) return false;
    size_t bodyEnd = len;
    if (p[0] & 0x20) {  // padding, only meaningful on the last packet
      size_t pad = p[len - 1];
      if (pad == 0 || pad > len - 4) return false;
      bodyEnd -= pad;
    }
    Packet pk;
    pk.type = p[1];
    pk.count = p[0] & 0x1F;
    // The body points into the caller's buffer and is valid only as long as that buffer is.
    pk.body = p + 4;
    pk.bodySize = bodyEnd - 4;
    fn(pk);
    pos += len;
  }
  return true;
}

static ReportBlock readBlock(const uint8_t* b) {
  ReportBlock r;
  r.ssrc = rd32(b);
  r.fractionLost = b[4];
  uint32_t lost = rd24(b + 5);
  // The 24-bit count is signed, as duplicates can outnumber losses. Bit 23 is extended upwards, so
  // 0xFFFFFF becomes -1.
  r.cumulativeLost = (lost & 0x800000) ? int32_t(lost | 0xFF000000u) : int32_t(lost);
  r.highestSeq = rd32(b + 8);
  r.jitter = rd32(b + 12);
  r.lastSr = rd32(b + 16);
  r.delaySinceLastSr = rd32(b + 20);
  return r;
}

static void readBlocks(Parsed& out, const uint8_t* b, size_t n, size_t count) {
  // Stops at the smaller of the announced count and the 24-byte blocks that are really there.
  for (size_t i = 0; i < count && n >= 24; ++i, b += 24, n -= 24) out.reports.push_back(readBlock(b));
}

Parsed parse(const uint8_t* data, size_t size) {
  Parsed out;
  // A return inside the lambda drops only the rest of that packet: later ones are still read and
  // valid is unaffected. Fields may also be filled when valid is false.
  out.valid = forEach(data, size, [&](const Packet& p) {
    const uint8_t* b = p.body;
    size_t n = p.bodySize;
    switch (p.type) {
      case kSR:
        if (n < 24) return;
        out.senderSsrc = rd32(b);
        out.senderInfo = SenderInfo{rd64(b + 4), rd32(b + 12), rd32(b + 16), rd32(b + 20)};
        readBlocks(out, b + 24, n - 24, p.count);
        break;
      case kRR:
        if (n < 4) return;
        out.senderSsrc = rd32(b);
        readBlocks(out, b + 4, n - 4, p.count);
        break;
      case kSDES: {
        size_t pos = 0;
        for (size_t chunk = 0; chunk < p.count; ++chunk) {
          if (n - pos < 4) return;
          uint32_t ssrc = rd32(b + pos);
          pos += 4;
          while (pos < n && b[pos] != 0) {
            if (n - pos < 2) return;
            uint8_t item = b[pos], len = b[pos + 1];
            // The check above leaves at least 2 bytes, so this subtraction cannot wrap.
            if (size_t(len) > n - pos - 2) return;
            if (item == 1) out.cnames.emplace_back(ssrc, std::string(reinterpret_cast<const char*>(b + pos + 2), len));
            pos += 2 + len;
          }
          // Null terminator, then padding to the next 32-bit boundary.
          pos = (pos + 4) & ~size_t(3);
          // The step above passes 1 to 4 zero bytes: a terminator at 13 leads to 16, one at 12
          // also to 16. If the terminator is missing, pos ends up beyond n and reading stops, with
          // the names found so far kept.
          if (pos > n) return;
        }
        break;
      }
      case kBYE:
        for (size_t i = 0; i < p.count && (i + 1) * 4 <= n; ++i) out.byes.push_back(rd32(b + 4 * i));
        break;
      case kRTPFB:
        if (n < 8) return;
        // In feedback packets the count bits carry the message format instead of a number of
        // blocks.
        if (p.count == 1) {  // generic NACK
          uint32_t media = rd32(b + 4);
          for (size_t pos = 8; pos + 4 <= n; pos += 4) {
            // blp flags the 16 packets after pid: pid 100 with blp 0x0005 reports 100, 101 and
            // 103. The cast to 16 bits makes the numbers wrap, so 65535 is followed by 0.
            uint16_t pid = rd16(b + pos), blp = rd16(b + pos + 2);
            out.nacks.emplace_back(media, pid);
            for (int k = 0; k < 16; ++k)
              if (blp & (1 << k)) out.nacks.emplace_back(media, uint16_t(pid + k + 1));
          }
        }
        break;
      case kPSFB:
        if (n < 8) return;
        if (p.count == 1) out.plis.push_back(rd32(b + 4));
        // A full intra request names its targets in 8-byte entries, so the SSRCs come from there
        // and not from the media field at offset 4.
        if (p.count == 4)
          for (size_t pos = 8; pos + 8 <= n; pos += 8) out.firs.push_back(rd32(b + pos));
        break;
      default: break;
    }
  });
  return out;
}

// words leaves out the header's own word, the counterpart of the + 1 in forEach().
static void header(binary& b, uint8_t count, uint8_t type, size_t words) {
  put8(b, uint8_t(0x80 | (count & 0x1F)));
  put8(b, type);
  put16(b, uint16_t(words));
}

static void writeBlock(binary& b, const ReportBlock& r) {
  put32(b, r.ssrc);
  put8(b, r.fractionLost);
  // Clamping to the signed 24-bit range keeps large totals from changing sign when cut; -1 is
  // written as 0xFFFFFF, which readBlock() turns back into -1.
  uint32_t lost = uint32_t(std::clamp(r.cumulativeLost, -0x800000, 0x7FFFFF)) & 0xFFFFFF;
  put8(b, uint8_t(lost >> 16));
  put8(b, uint8_t(lost >> 8));
  put8(b, uint8_t(lost));
  put32(b, r.highestSeq);
  put32(b, r.jitter);
  put32(b, r.lastSr);
  put32(b, r.delaySinceLastSr);
}

binary buildSenderReport(uint32_t ssrc, const SenderInfo& info, const std::vector<ReportBlock>& blocks) {
  binary b;
  // The count field has five bits, so blocks beyond 31 are dropped. The SSRC and sender
  // information take 6 words and each block another 6.
  size_t n = std::min<size_t>(blocks.size(), 31);
  header(b, uint8_t(n), kSR, 6 + 6 * n);
  put32(b, ssrc);
  put64(b, info.ntp);
  put32(b, info.rtpTimestamp);
  put32(b, info.packetCount);
  put32(b, info.octetCount);
  for (size_t i = 0; i < n; ++i) writeBlock(b, blocks[i]);
  return b;
}

binary buildReceiverReport(uint32_t ssrc, const std::vector<ReportBlock>& blocks) {
  binary b;
  size_t n = std::min<size_t>(blocks.size(), 31);
  header(b, uint8_t(n), kRR, 1 + 6 * n);
  put32(b, ssrc);
  for (size_t i = 0; i < n; ++i) writeBlock(b, blocks[i]);
  return b;
}

binary buildSdesCname(uint32_t ssrc, const std::string& cname) {
  size_t len = std::min<size_t>(cname.size(), 255);
  // SSRC, item type and length, text and at least one terminating zero, rounded up to whole words.
  // For "abc" that is 10 bytes padded to 12, so the loop below writes 3 zeros.
  size_t chunk = 4 + 2 + len + 1;
  size_t padded = (chunk + 3) & ~size_t(3);
  binary b;
  header(b, 1, kSDES, padded / 4);
  put32(b, ssrc);
  put8(b, 1);
  put8(b, uint8_t(len));
  putBytes(b, cname.data(), len);
  for (size_t i = chunk - 1; i < padded; ++i) put8(b, 0);
  return b;
}

// Packs losses into as few entries as the sorted order allows: 10, 12, 26 and 27 become pid 10
// with blp 0x8002, then pid 27 alone. Sorting is numeric, so losses on both sides of a wrap, such
// as 65535 and 0, take separate entries.
binary buildNack(uint32_t senderSsrc, uint32_t mediaSsrc, std::vector<uint16_t> lost) {
  std::sort(lost.begin(), lost.end());
  lost.erase(std::unique(lost.begin(), lost.end()), lost.end());
  std::vector<std::pair<uint16_t, uint16_t>> entries;
  for (size_t i = 0; i < lost.size();) {
    uint16_t pid = lost[i++], blp = 0;
    // The operands are promoted to int, so the difference is a plain number and does not wrap at
    // 16 bits.
    while (i < lost.size() && lost[i] - pid >= 1 && lost[i] - pid <= 16) {
      blp = uint16_t(blp | (1u << (lost[i] - pid - 1)));
      ++i;
    }
    entries.emplace_back(pid, blp);
  }
  // With nothing lost the result is an empty buffer, not a packet without entries.
  if (entries.empty()) return {};
  binary b;
  header(b, 1, kRTPFB, 2 + entries.size());
  put32(b, senderSsrc);
  put32(b, mediaSsrc);
  for (auto& [pid, blp] : entries) {
    put16(b, pid);
    put16(b, blp);
  }
  return b;
}

binary buildPli(uint32_t senderSsrc, uint32_t mediaSsrc) {
  binary b;
  // A picture loss indication has no data after the two SSRCs, hence 2 words.
  header(b, 1, kPSFB, 2);
  put32(b, senderSsrc);
  put32(b, mediaSsrc);
  return b;
}

}  // namespace rtcp
}  // namespace rtc
