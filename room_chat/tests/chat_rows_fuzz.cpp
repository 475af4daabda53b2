// Chat row bodies from other users: any text through the markup split, the plain text and the row
// HTML of every kind and style, without faults, and the HTML carries no tag the text did not get
// from the row markup itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "room_chat/chat_row_html.h"
#include "room_chat/chat_rows.h"

namespace {

class Assets : public app::ChatHtmlAssets {
 public:
  std::string packPictureDataUrl(std::string_view name) override {
    return name.size() % 2 ? "data:image/png;base64,AA==" : "";
  }
  std::string packBytes(std::string_view name) override { return name.size() % 2 ? "GIF89a..." : ""; }
  bool hasEmojiVideo(int code) override { return code % 3 == 0; }
  std::string avatarDataUrl(int index) override { return index >= 0 ? "data:image/png;base64,AA==" : ""; }
  std::string rowPictureDataUrl(const app::ChatMsg&) override { return {}; }
};

// A "<" of the body HTML always starts one of the tags the renderer writes.
void checkBodyTags(const std::string& html) {
  static const char* const kTags[] = {"<b>", "</b>", "<i>",   "</i>",    "<u>",      "</u>",  "<br>",
                                      "<a ", "</a>", "<img ", "<video ", "</video>", "<bdi ", "</bdi>"};
  for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    bool known = false;
    for (const char* t : kTags) known = known || html.compare(i, std::char_traits<char>::length(t), t) == 0;
    if (!known) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  std::u16string bodyUnits;
  for (size_t i = 1; i + 1 < size; i += 2) bodyUnits.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // Also the same bytes read as UTF-8, the form most texts arrive in.
  const std::u16string fromUtf8 = app::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  static Assets assets;
  static app::ChatRowHtml html(assets, app::ChatHtmlOptions{});
  html.setClassic(flags & 1);
  for (const std::u16string* text : {static_cast<const std::u16string*>(&bodyUnits), &fromUtf8}) {
    app::ChatMsg row;
    row.kind = static_cast<app::ChatKind>((flags >> 1) % 8);
    row.noticeStyle = static_cast<app::NoticeStyle>((flags >> 4) % 5);
    row.isPrivate = flags & 0x80;
    row.bold = flags & 0x40;
    row.body = *text;
    row.senderName = *text;
    row.timeText = *text;
    row.sourceFlags = app::utf16ToUtf8(*text);
    row.mediaBase64 = row.sourceFlags;
    row.roleRank = static_cast<int32_t>(text->size()) - 3;
    app::splitChatBody(row.body);
    app::chatPlainText(row.body);
    app::chatMsgText(row);
    html.rowHtml(row, app::ChatHtmlClock{5000, 1000});
    row.kind = app::ChatKind::User;
    checkBodyTags(html.bodyHtml(row, app::ChatHtmlClock{5000, 1000}));
  }
  return 0;
}
