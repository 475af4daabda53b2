/*
 * Decodes a sound file to 16-bit PCM with a Media Foundation source reader, collects the samples
 * in memory and lets toEntryToneWav mix and resample them. Small scope objects pair each COM and
 * Media Foundation start, lock and reference with its release, so every early return cleans up.
 * File size, sound length and decoding time are each capped.
 */
#include "talk_floor/entry_tone_decode_win32.h"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>

#include "core/media_foundation_win32.h"
#include "talk_floor/entry_tone.h"

namespace app {

namespace {

constexpr UINT64 kMaxFileBytes = 64ull * 1024 * 1024;
constexpr ULONGLONG kDecodeDeadlineMs = 10000;
constexpr DWORD kFirstAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

// Owns one COM reference. out() does not release what is already held, so it may be passed only
// while the pointer is still null.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// An apartment already set up as multithreaded on this thread counts as success and still needs
// its matching CoUninitialize. A thread that is already single-threaded fails here, and then
// nothing is undone.
struct ComApartment {
  bool ok;
  ComApartment() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (ok) CoUninitialize();
  }
};

struct MfSession {
  bool ok;
  MfSession() : ok(SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) {}
  ~MfSession() {
    if (ok) MFShutdown();
  }
};

// The buffer of one sample, locked while this lives.
struct LockedBuffer {
  Com<IMFMediaBuffer> buffer;
  BYTE* data = nullptr;
  DWORD length = 0;
  bool locked = false;
  explicit LockedBuffer(IMFSample* sample) {
    // A sample may consist of several buffers; this joins them so that one lock covers all its
    // bytes.
    if (SUCCEEDED(sample->ConvertToContiguousBuffer(buffer.out())) && buffer.p)
      locked = SUCCEEDED(buffer->Lock(&data, nullptr, &length));
  }
  ~LockedBuffer() {
    if (locked) buffer->Unlock();
  }
};

// Everything between the start-up and the shut-down of Media Foundation; its objects are
// released before the shut-down.
ToneDecode decodeFile(const std::wstring& path, std::string& wav) {
  Com<IMFByteStream> stream;
  if (FAILED(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, path.c_str(),
                          stream.out())))
    return ToneDecode::Unreadable;
  QWORD length = 0;
  if (FAILED(stream->GetLength(&length)) || length == 0) return ToneDecode::Unreadable;
  if (length > kMaxFileBytes) return ToneDecode::TooLarge;

  Com<IMFSourceReader> reader;
  if (FAILED(MFCreateSourceReaderFromByteStream(stream.p, nullptr, reader.out()))) return ToneDecode::Unreadable;
  // All streams are switched off first, so that a file with video or further audio tracks has only
  // its first audio stream decoded.
  reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  if (FAILED(reader->SetStreamSelection(kFirstAudio, TRUE))) return ToneDecode::Unreadable;
  Com<IMFMediaType> wanted;
  if (FAILED(MFCreateMediaType(wanted.out())) || FAILED(wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
      FAILED(wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)) ||
      FAILED(wanted->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16)) ||
      FAILED(reader->SetCurrentMediaType(kFirstAudio, nullptr, wanted.p)))
    return ToneDecode::Unreadable;
  // The request fixes only PCM and 16 bits, so channels and rate are read back from the type the
  // reader settled on. A missing attribute leaves its zero and fails the range check.
  Com<IMFMediaType> actual;
  if (FAILED(reader->GetCurrentMediaType(kFirstAudio, actual.out()))) return ToneDecode::Unreadable;
  UINT32 channels = 0, rate = 0, bits = 0;
  actual->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
  actual->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
  actual->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
  if (channels < 1 || channels > 2 || rate < 8000 || rate > 192000 || bits != 16) return ToneDecode::Unreadable;

  const size_t frameBytes = size_t{2} * channels;
  // For 48 kHz stereo this is 4 * 48000 * 20 = 3840000 bytes.
  const size_t limit = frameBytes * rate * 20;  // 20 seconds
  const ULONGLONG deadline = GetTickCount64() + kDecodeDeadlineMs;
  std::string pcm;
  for (;;) {
    DWORD index = 0, flags = 0;
    LONGLONG timestamp = 0;
    // Declared inside the loop so that each round releases its sample and starts with a null
    // pointer for out().
    Com<IMFSample> sample;
    if (FAILED(reader->ReadSample(kFirstAudio, 0, &index, &flags, &timestamp, sample.out())))
      return ToneDecode::Unreadable;
    // A changed media type would make frameBytes, rate and limit wrong for the samples that
    // follow.
    if (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED)) return ToneDecode::Unreadable;
    // A successful read can carry no sample, for example at the end of the stream.
    if (sample.p) {
      LockedBuffer buffer(sample.p);
      if (!buffer.locked) return ToneDecode::Unreadable;
      if (buffer.length % frameBytes != 0) return ToneDecode::Unreadable;
      // Tested before appending, so pcm never grows past the limit; exactly 20 seconds still
      // passes.
      if (pcm.size() + buffer.length > limit) return ToneDecode::TooLong;
      pcm.append(reinterpret_cast<const char*>(buffer.data), buffer.length);
    }
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
    if (GetTickCount64() > deadline) return ToneDecode::Unreadable;
  }
  if (pcm.empty()) return ToneDecode::Unreadable;
  wav = toEntryToneWav(pcm, rate, static_cast<uint16_t>(channels));
  return wav.empty() ? ToneDecode::Unreadable : ToneDecode::Ok;
}

}  // namespace

ToneDecode decodeAudioFileToWav(const std::wstring& path, std::string& wav) {
  wav.clear();
  if (!audioDecodeApiAvailable()) return ToneDecode::Unreadable;
  ComApartment com;
  if (!com.ok) return ToneDecode::Unreadable;
  // Declared after the apartment and so destroyed before it: Media Foundation shuts down while COM
  // is still initialized.
  MfSession mf;
  if (!mf.ok) return ToneDecode::Unreadable;
  const ToneDecode result = decodeFile(path, wav);
  if (result != ToneDecode::Ok) wav.clear();
  return result;
}

}  // namespace app
