/*
 * Exercises the picture code on a real RoomWin built without a server connection and writes each
 * result to a report file. A white BMP made in memory is the input for the decoding checks and
 * then for a scripted run of the editor window. Cache checks work on the room's own picture store
 * and model and put both back before the editor runs. The theme has to be applied before the
 * editor opens, because the editor's test mode compares its buttons with the room's accent. A
 * further full-size export runs only when a fixture path is set.
 */
#include "room_window/image_editor_selftest_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/test_report.h"
#include "graphics/bitmap.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"

namespace app {

namespace {

constexpr size_t kMaxFixtureBytes = 4194304;

// A white 160 x 100 32-bit BMP (64054 bytes).
std::vector<uint8_t> whiteBmp() {
  constexpr uint32_t kWidth = 160, kHeight = 100, kPixels = kWidth * kHeight * 4, kSize = 54 + kPixels;
  // Filling with 0xFF makes the pixels white in advance; only the 54 header bytes are overwritten
  // below.
  std::vector<uint8_t> b(kSize, 0xFF);
  // Writes a number low byte first, as BMP headers need: the size 64054 (0xFA36) becomes 36 FA 00
  // 00.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, kSize, 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, kWidth, 4);
  put(22, kHeight, 4);
  put(26, 1, 2);
  put(28, 32, 2);
  put(30, 0, 4);
  put(34, kPixels, 4);
  put(38, 0, 16);
  return b;
}

// The decoded size of a picture, {0, 0} when it does not decode.
std::pair<int, int> decodedSize(const std::vector<uint8_t>& bytes) {
  // A limit of 0 asks for the full size. The caller owns the bitmap, so its size is copied out
  // before it is deleted.
  vcl::Bitmap* b = vcl::decodeImage(bytes.data(), bytes.size(), false, 0);
  if (!b) return {0, 0};
  const std::pair<int, int> size{b->width, b->height};
  vcl::deleteBitmap(b);
  return size;
}

// Looks only at the two-byte start marker; whether the data decodes is left to decodedSize.
bool isJpeg(const std::vector<uint8_t>& bytes) { return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

// The fixture file when its size is 1 to 4 MiB; empty otherwise or on a short read.
std::vector<uint8_t> readFixture(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  if (fseek(f, 0, SEEK_END) == 0) {
    const long size = ftell(f);
    // A failed ftell gives -1 and is refused by the lower bound, before the cast to size_t.
    if (size >= 1 && size_t(size) <= kMaxFixtureBytes && fseek(f, 0, SEEK_SET) == 0) {
      bytes.resize(size_t(size));
      if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
  }
  fclose(f);
  return bytes;
}

// IVRA_IMAGE_EDITOR_FIXTURE, when set and shorter than 260 characters.
std::wstring fixturePath() {
  const wchar_t* value = _wgetenv(L"IVRA_IMAGE_EDITOR_FIXTURE");
  // An overlong path counts as unset, so the large-picture checks are skipped rather than failed.
  if (!value || !*value || wcslen(value) >= 260) return {};
  return value;
}

// Puts two pictures in the cache and refers to only one from a chat row, so a release must tell
// them apart.
void pictureCacheChecks(RoomWin& room, const std::function<void(bool, const char*)>& check) {
  const std::string unused = "/api/v1/room/image/unused", retained = "/api/v1/room/image/retained";
  ChatPictures& pictures = *room.pictures;
  pictures.keep(unused, new vcl::Bitmap());
  auto* kept = new vcl::Bitmap();
  pictures.keep(retained, kept);
  ChatMsg row;
  row.kind = ChatKind::Picture;
  row.pictureKey = retained;
  row.picture = kept;
  room.model.publicRows.push_back(row);

  const int savedDepth = room.loop.modalDepth;
  // Pretends a dialog is open; releaseOrphans must then keep even the unused picture.
  room.loop.modalDepth = 1;
  pictures.releaseOrphans();
  check(pictures.holds(unused), "Open modal protects picture pointers from reclamation");
  room.loop.modalDepth = 0;
  pictures.releaseOrphans();
  // Both halves matter: a release that freed nothing or freed everything would fail here.
  check(!pictures.holds(unused) && pictures.holds(retained),
        "Orphaned chat pictures are released while live rows retain their images");
  // The real modal depth returns and the test row goes, so the editor run below starts from the
  // earlier state.
  room.loop.modalDepth = savedDepth;
  room.model.publicRows.pop_back();
}

}  // namespace

int imageEditorSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheck(report, pass, caption); };

  auto room = std::make_unique<RoomWin>();
  const bool built = room->buildFromForm(false);
  check(built && room->form && room->form->resourceName == "TFRMMAIN", "Editor owner loads independently of a server");
  if (built && room->form) {
    JsonValue theme;
    // Sets the accent that showImageEditor compares with its button colours in test mode.
    if (parseJson(R"({"color":"#206F69"})", theme)) room->applyDesktopTheme(theme);
  }

  const std::vector<uint8_t> fixture = whiteBmp();
  // With a limit of 80 the 160 x 100 picture is halved to 80 x 50; the second decode, with limit
  // 0, must keep 160 x 100.
  vcl::Bitmap* preview = vcl::decodeImage(fixture.data(), fixture.size(), false, 80);
  check(preview && preview->scaledDown && preview->width == 80 && preview->height == 50,
        "Decoded chat preview is bounded while preserving aspect ratio");
  vcl::Bitmap* original = vcl::decodeImage(fixture.data(), fixture.size(), false, 0);
  check(original && !original->scaledDown && original->width == 160 && original->height == 100,
        "Original image can still be decoded at full resolution without recompression");
  if (preview) vcl::deleteBitmap(preview);
  if (original) vcl::deleteBitmap(original);

  if (built && room->pictures) {
    pictureCacheChecks(*room, check);
  } else {
    // Without a room both cache checks are recorded as failed under the same captions, so they do
    // not vanish from the report.
    check(false, "Open modal protects picture pointers from reclamation");
    check(false, "Orphaned chat pictures are released while live rows retain their images");
  }

  // The editor replaces its input on success, so it gets a copy of the fixture.
  std::vector<uint8_t> edited = fixture;
  std::string type = "image/bmp";
  const bool ran = built && room->showImageEditor(edited, type, true, false);
  check(ran, "Pointer drag resizes the crop edge; native editor crops, rotates, draws and exports");
  check(ran && type == "image/jpeg" && isJpeg(edited), "Export is a real JPEG suitable for the image upload API");
  // Cropping 40 pixels off the right turns 160 x 100 into 120 x 100, and the rotation swaps that
  // to 100 x 120.
  check(ran && decodedSize(edited) == std::make_pair(100, 120),
        "Decoded output retains the expected cropped and rotated dimensions");

  const std::wstring large = fixturePath();
  if (!large.empty()) {
    std::vector<uint8_t> bytes = readFixture(large);
    // A path that is set but cannot be read fails both checks instead of skipping them.
    const bool read = !bytes.empty();
    std::string largeType = "image/png";
    // With the last flag set, the picture is exported as soon as the page is ready, with no crop,
    // so the full 1672 x 941 must come back.
    const bool exported = read && built && room->showImageEditor(bytes, largeType, true, true);
    check(exported && largeType == "image/jpeg" && bytes.size() > 196608,
          "Large PNG exports through the actual WebView bridge above the single-message size limit");
    check(exported && isJpeg(bytes) && decodedSize(bytes) == std::make_pair(1672, 941),
          "Reported PNG keeps its full dimensions and decodes as an upload-ready JPEG");
  }

  writeTestSummary(report);
  fclose(file);
  room.reset();
  return failed ? 1 : 0;
}

}  // namespace app
