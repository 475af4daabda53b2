// A 48 kHz mono 16-bit WAV file written as it grows: a 44-byte placeholder first, the samples
// appended, the header filled in when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>

namespace voice {

class WavWriter {
 public:
  // Takes ownership of an open binary file (may be null: every call is then a no-op).
  explicit WavWriter(FILE* file);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // Appends samples as little-endian bytes; stops growing before the data size would no longer fit
  // the header's 32-bit fields.
  void append(const int16_t* samples, size_t count);
  // Writes the header at offset 0 and closes the file.
  void finish();
  uint32_t dataBytes() const { return dataBytes_; }

 private:
  FILE* file_;
  uint32_t dataBytes_ = 0;
};

}  // namespace voice
