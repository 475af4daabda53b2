// The picture editor's page, its export exchange and the editor and viewer sizes.
#include "room_dialogs/image_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text.h"

namespace app {
namespace {

// The text colour follows a weighted sum of the channels, whose weights add up to 1000: a grey of
// v weighs v times 1000, and full red 255 times 299, which is 76245. Black text starts between
// 144000 and 145000.
TEST(ImageEditor, AccentColourAndItsText) {
  struct Case {
    uint32_t colorref;
    const char* text;
    const char* accentText;
  } cases[] = {
      {kEditorDefaultAccent, "#206F69", "white"},
      {0xFFFFFF, "#FFFFFF", "black"},
      {0x000000, "#000000", "white"},
      {0x919191, "#919191", "black"},  // grey 145: 145000, just above the threshold
      {0x909090, "#909090", "white"},  // grey 144: 144000
      {0x0000FF, "#FF0000", "white"},  // red alone: 76245
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editorColourText(c.colorref), c.text);
    EXPECT_STREQ(editorAccentText(c.colorref), c.accentText) << c.text;
  }
}

TEST(ImageEditor, PageCarriesThePictureAccentAndLabels) {
  // Holds 0xFF and ends in a zero byte, so the page must encode the picture by its length and not
  // as a C string.
  const uint8_t bytes[] = {0x89, 'P', 'N', 'G', 0xFF, 0x00};
  const std::string english = imageEditorPage("image/png", bytes, sizeof bytes, kEditorDefaultAccent, false);
  EXPECT_NE(english.find("'data:image/png;base64," + base64Encode(bytes, sizeof bytes) + "'"), std::string::npos);
  EXPECT_NE(english.find("['Crop','Apply crop','Rotate','Draw','Undo','Original']"), std::string::npos);
  EXPECT_NE(english.find("background:#206F69;color:white"), std::string::npos);
  EXPECT_NE(english.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(english.find("value=\"#e62929\""), std::string::npos);
  EXPECT_EQ(english.find("@"), std::string::npos) << "a placeholder was left";

  const std::string arabic = imageEditorPage("image/jpeg", bytes, sizeof bytes, 0xFFFFFF, true);
  EXPECT_NE(arabic.find("['قص','تطبيق القص','تدوير','رسم','تراجع','الأصل']"), std::string::npos);
  EXPECT_NE(arabic.find("background:#FFFFFF;color:black"), std::string::npos);
  EXPECT_NE(arabic.find("dir=\"rtl\""), std::string::npos);

  // A type cannot leave its script string.
  const std::string hostile = imageEditorPage("image/png';alert(1)//", bytes, sizeof bytes, 0, false);
  // Of this type only letters, digits and slashes remain; the quote, semicolon and parentheses are
  // dropped before it is placed in the script.
  EXPECT_EQ(hostile.find("alert(1)"), std::string::npos);
  EXPECT_NE(hostile.find("'data:image/pngalert1//;base64,"), std::string::npos);
}

TEST(ImageEditor, ALargePictureIsLoadedByThePageNotCarriedInIt) {
  std::vector<uint8_t> large(kEditorInlineMaxBytes + 1, 0xAB);
  const std::string page = imageEditorPage("image/jpeg", large.data(), large.size(), kEditorDefaultAccent, false);
  EXPECT_EQ(page.find("base64,"), std::string::npos);
  EXPECT_NE(page.find("const source = '" + std::string(kEditorPicturePath) + "';"), std::string::npos);
  EXPECT_NE(page.find("img-src data: 'self'"), std::string::npos) << "the page may load its own picture";
  EXPECT_LT(page.size(), size_t(65536));
  // At the limit the picture is still inline.
  large.pop_back();
  EXPECT_NE(imageEditorPage("image/jpeg", large.data(), large.size(), 0, false).find("'data:image/jpeg;base64,"),
            std::string::npos);
  // The type served with it cannot break out of its header line.
  EXPECT_EQ(editorPictureType("image/png\r\nSet-Cookie: a=b"), "image/pngSet-Cookieab");
}

// Builds a chunk message with n characters of data. The letter A is valid Base64, so such a chunk
// can fail on length but not on its characters.
std::string chunkOf(size_t n) { return "image-export:" + std::string(n, 'A'); }

TEST(ImageEditor, ExportIsCollectedFromChunks) {
  // 300006 bytes become 400008 Base64 characters: three full chunks of 131072 and one of 6792, so
  // the pieces must be joined in order.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300000, 'x') + "\xFF\xD9";
  const std::string text = base64Encode(jpeg);
  ImageEditorExchange exchange;
  EXPECT_EQ(exchange.onMessage("ready"), EditorEvent::Ready);
  // Export messages before Send are not the editor's.
  EXPECT_EQ(exchange.onMessage("image-export:QUJD"), EditorEvent::None);
  EXPECT_EQ(exchange.onMessage("image-export-complete"), EditorEvent::None);
  EXPECT_EQ(exchange.onMessage("image-export-error"), EditorEvent::None);
  // Collecting starts here. Had the QUJD sent earlier been kept, the result would begin with the
  // bytes ABC and differ from jpeg.
  exchange.startExport();
  for (size_t at = 0; at < text.size(); at += kEditorMaxChunk)
    ASSERT_EQ(exchange.onMessage("image-export:" + text.substr(at, kEditorMaxChunk)), EditorEvent::None);
  EXPECT_EQ(exchange.onMessage("something else"), EditorEvent::None);
  ASSERT_EQ(exchange.onMessage("image-export-complete"), EditorEvent::Done);
  EXPECT_EQ(std::string(exchange.jpeg().begin(), exchange.jpeg().end()), jpeg);
  EXPECT_FALSE(exchange.exportPending());
}

// Each row sends its messages to a running export and must end in Failure, after which the same
// object has to work again. In the row of 43 chunks, 42 hold 5505024 characters and the last
// brings them to 5636096, past the limit.
TEST(ImageEditor, ExportFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
  } cases[] = {
      {"empty chunk", {"image-export:"}},
      {"chunk over 131072", {chunkOf(kEditorMaxChunk + 1)}},
      {"collected text over 5592408", std::vector<std::string>(43, chunkOf(kEditorMaxChunk))},
      {"page error", {"image-export:QUJD", "image-export-error"}},
      {"picture unreadable", {"image-input-invalid"}},
      {"two bytes", {"image-export:QUI=", "image-export-complete"}},
      {"not Base64", {"image-export:@@@@", "image-export-complete"}},
      {"nothing collected", {"image-export-complete"}},
      {"over 4 MiB", {}},
  };
  // 4 MiB + 3 bytes of JPEG as Base64, in chunks: within the text limit, over the byte limit.
  const std::string big = base64Encode(std::string(kEditorMaxJpegBytes + 3, 'j'));
  // Fills cases[8], the row left empty in the table; a row inserted before it would shift that
  // index.
  for (size_t at = 0; at < big.size(); at += kEditorMaxChunk)
    cases[8].messages.push_back("image-export:" + big.substr(at, kEditorMaxChunk));
  cases[8].messages.push_back("image-export-complete");
  for (const Case& c : cases) {
    ImageEditorExchange exchange;
    exchange.startExport();
    EditorEvent last = EditorEvent::None;
    for (const std::string& m : c.messages) {
      last = exchange.onMessage(m);
      // Stops at the first event other than None, so last is the one that ended the export and no
      // later message replaces it.
      if (last != EditorEvent::None) break;
    }
    EXPECT_EQ(last, EditorEvent::Failure) << c.name;
    EXPECT_FALSE(exchange.exportPending()) << c.name;
    // A new Send starts afresh: nothing of the failed export is left.
    exchange.startExport();
    // This text decodes to the three bytes FF D8 FF, which are accepted, while the two bytes of
    // QUI= above are too few.
    EXPECT_EQ(exchange.onMessage("image-export:/9j/"), EditorEvent::None) << c.name;
    EXPECT_EQ(exchange.onMessage("image-export-complete"), EditorEvent::Done) << c.name;
    EXPECT_EQ(exchange.jpeg().size(), 3u) << c.name;
  }
  ImageEditorExchange view;
  view.startExport();
  // A failure of the view itself comes through its own call, not as a message, and ends the export
  // in the same way.
  EXPECT_EQ(view.onViewFailed(), EditorEvent::Failure);
  EXPECT_FALSE(view.exportPending());
}

// The editor is at most 720 by 590 and the viewer 700 by 560; in a smaller work area both stay 40
// below its width and 70 below its height. For 640 by 480 both get 600 by 410.
TEST(ImageEditor, WindowSizesFollowTheWorkArea) {
  struct Case {
    int workWidth, workHeight;
    ClientSize editor, viewer;
  } cases[] = {
      {1920, 1040, {720, 590}, {700, 560}},
      {740, 630, {700, 560}, {700, 560}},
      {739, 629, {699, 559}, {699, 559}},
      {640, 480, {600, 410}, {600, 410}},
  };
  for (const Case& c : cases) {
    const ClientSize e = imageEditorClientSize(c.workWidth, c.workHeight);
    const ClientSize v = pictureViewerClientSize(c.workWidth, c.workHeight);
    EXPECT_EQ(e.width, c.editor.width) << c.workWidth;
    EXPECT_EQ(e.height, c.editor.height) << c.workHeight;
    EXPECT_EQ(v.width, c.viewer.width) << c.workWidth;
    EXPECT_EQ(v.height, c.viewer.height) << c.workHeight;
  }
}

}  // namespace
}  // namespace app
