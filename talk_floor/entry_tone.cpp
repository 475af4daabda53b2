/*
 * Builds, checks and converts 16-bit PCM WAV data held in memory, without touching files or
 * devices. An upload passes the size limits and canonicalWavFormat, then is either copied
 * unchanged or stripped of its 44-byte header and resampled by toEntryToneWav, which puts a new
 * header in front through wavHeader. Numbers are read and written byte by byte, so the result does
 * not depend on the machine's byte order.
 */
#include "talk_floor/entry_tone.h"

#include <cstring>

namespace app {

namespace {

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Does no bounds check: the caller must know that at + 1 lies inside the bytes.
uint32_t get16(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}

uint32_t get32(std::string_view b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

int16_t sampleAt(std::string_view pcm, size_t index) { return static_cast<int16_t>(get16(pcm, index * 2)); }

}  // namespace

std::string wavHeader(uint16_t channels, uint32_t rate, uint32_t dataBytes) {
  std::string h;
  h.reserve(44);
  h += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
  // data.
  put32(h, dataBytes + 36);
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, 1);
  put16(h, channels);
  put32(h, rate);
  put32(h, rate * channels * 2);
  put16(h, channels * 2u);
  put16(h, 16);
  h += "data";
  put32(h, dataBytes);
  return h;
}

std::string toEntryToneWav(std::string_view pcm, uint32_t rate, uint16_t channels) {
  if (channels < 1 || channels > 2 || rate < 8000 || rate > 192000) return {};
  // The division drops a trailing partial frame.
  const uint64_t frames = pcm.size() / (2u * channels);
  const uint64_t n = frames * kEntryToneRate / rate;
  if (n == 0 || n > kEntryToneMaxSamples) return {};
  std::string out = wavHeader(1, kEntryToneRate, static_cast<uint32_t>(n * 2));
  out.reserve(44 + n * 2);
  for (uint64_t k = 0; k < n; ++k) {
    // Output sample k averages the input frames from first up to, not including, end, over all
    // channels. At 48 kHz, k = 1 takes frames 3 to 5, which is six values in stereo. Below 16 kHz
    // the range can be empty, so span is raised to 1 and frames repeat: at 8 kHz, k = 0 and k = 1
    // both use frame 0.
    const uint64_t first = rate * k / kEntryToneRate;
    const uint64_t end = rate * (k + 1) / kEntryToneRate;
    uint64_t span = end - first;
    if (span <= 1) span = 1;
    if (first + span > frames) span = frames - first;  // the last output sample may reach past the input
    int64_t sum = 0;
    const uint64_t count = span * channels;
    for (uint64_t i = 0; i < count; ++i) sum += sampleAt(pcm, static_cast<size_t>(first * channels + i));
    put16(out, static_cast<uint16_t>(static_cast<int16_t>(sum / static_cast<int64_t>(count))));
  }
  return out;
}

std::optional<WavFormat> canonicalWavFormat(std::string_view b, uint32_t maxSeconds) {
  // The smallest accepted file is the header plus one mono sample; this also keeps the fixed
  // offsets read below in range.
  if (b.size() < 46 || b.size() > UINT32_MAX) return std::nullopt;
  if (b.substr(0, 4) != "RIFF" || b.substr(8, 8) != "WAVEfmt " || b.substr(36, 4) != "data") return std::nullopt;
  if (get32(b, 4) != b.size() - 8) return std::nullopt;
  if (get32(b, 16) != 16 || get16(b, 20) != 1 || get16(b, 34) != 16) return std::nullopt;
  const uint32_t channels = get16(b, 22);
  const uint32_t rate = get32(b, 24);
  const uint32_t data = get32(b, 40);
  if (channels < 1 || channels > 2 || rate < 8000 || rate > 192000) return std::nullopt;
  if (get32(b, 28) != rate * channels * 2 || get16(b, 32) != channels * 2) return std::nullopt;
  if (static_cast<uint64_t>(data) + 44 != b.size()) return std::nullopt;
  if (data % (2 * channels) != 0) return std::nullopt;
  // Widened to 64 bits before multiplying. For 16 kHz mono and 20 seconds the bound is 640000 data
  // bytes, which with the header equals kEntryToneReplyLimit.
  if (static_cast<uint64_t>(data) > static_cast<uint64_t>(channels) * rate * 2 * maxSeconds) return std::nullopt;
  return WavFormat{static_cast<uint16_t>(channels), rate, data};
}

std::string entryToneForUpload(std::string_view fileBytes) {
  if (fileBytes.size() < kEntryToneFileMinBytes || fileBytes.size() > kEntryToneFileMaxBytes) return {};
  const auto format = canonicalWavFormat(fileBytes);
  if (!format) return {};
  if (format->rate == kEntryToneRate && format->channels == 1) return std::string(fileBytes);
  return toEntryToneWav(fileBytes.substr(44), format->rate, format->channels);
}

bool isPlayableEntryTone(std::string_view body) {
  return body.size() > 44 && body.size() <= static_cast<size_t>(kEntryToneReplyLimit) &&
         canonicalWavFormat(body).has_value();
}

bool acceptEntryToneEvent(std::string_view toneId, double remainingMs) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(remainingMs > 0 && remainingMs <= kEntryToneMaxRemainingMs)) return false;
  if (toneId.size() != 32) return false;
  for (char c : toneId)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace app
