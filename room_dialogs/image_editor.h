// The picture editor's portable half: the page it runs in the browser view (crop, rotate, draw,
// undo, original, and the JPEG export in chunks), the exchange of page messages that collects the
// export, and the sizes of the editor and of the picture viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr size_t kEditorMaxJpegBytes = 4194304;
inline constexpr size_t kEditorMaxBase64 = 5592408;
inline constexpr size_t kEditorMaxChunk = 131072;
// The accent of the editor's pressed buttons when the room has no theme (a COLORREF).
inline constexpr uint32_t kEditorDefaultAccent = 0x696F20;

// A picture larger than this does not ride inside the page text: the page loads it from
// kEditorPicturePath under its own origin, which the window serves from memory.
inline constexpr size_t kEditorInlineMaxBytes = 1048576;
inline constexpr std::string_view kEditorPicturePath = "/editor-picture";
inline bool editorPictureInline(size_t length) { return length <= kEditorInlineMaxBytes; }
// The picture's type with only the characters a MIME type may hold (it goes into a script string
// and a response header).
std::string editorPictureType(std::string_view mimeType);

// "#RRGGBB" of a COLORREF (0x00BBGGRR).
std::string editorColourText(uint32_t colorref);
// "black" on light accents, "white" on dark ones.
const char* editorAccentText(uint32_t colorref);
// The whole page: the picture (as a data URL of its type, or by kEditorPicturePath when it is too
// large to be inline), the accent and the button labels of the interface language.
std::string imageEditorPage(std::string_view mimeType, const uint8_t* bytes, size_t length, uint32_t accent,
                            bool arabic);

enum class EditorEvent {
  None,     // nothing for the window to do
  Ready,    // the picture is loaded: Send may be pressed
  Failure,  // the export (or the picture) failed: warn, Send enabled again
  Done,     // a JPEG was collected
};

// The page's messages during one editor run.
class ImageEditorExchange {
 public:
  // Send was pressed: a new export begins.
  void startExport();
  EditorEvent onMessage(std::string_view message);
  // The browser view could not start.
  EditorEvent onViewFailed();
  bool exportPending() const { return pending_; }
  // The JPEG after Done.
  const std::vector<uint8_t>& jpeg() const { return jpeg_; }

 private:
  EditorEvent fail();
  bool pending_ = false;
  std::string collected_;
  std::vector<uint8_t> jpeg_;
};

struct ClientSize {
  int width = 0;
  int height = 0;
};

// The editor's client area for a work area of the given size.
ClientSize imageEditorClientSize(int workWidth, int workHeight);
// The picture viewer's client area.
ClientSize pictureViewerClientSize(int workWidth, int workHeight);

}  // namespace app
