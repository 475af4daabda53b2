// The chat view's native mode: measuring with GDI and Uniscribe, painting, selection, keys.
#include "room_chat/chat_view_win32.h"

#include <windows.h>
#include <shellapi.h>
#include <usp10.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/text.h"
#include "core/service_site.h"
#include "graphics/animated_image.h"
#include "graphics/backdrop_cache_win32.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/emoji.h"
#include "graphics/font.h"
#include "graphics/shaped_text_win32.h"
#include "resources/language.h"
#include "room_chat/chat_layout.h"
#include "room_chat/chat_pictures.h"
#include "room_chat/chat_row_html.h"
#include "room_chat/chat_rows.h"
#include "shell/clipboard_win32.h"
#include "shell/html_view.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"

namespace app {

namespace {

using vcl::rgb;

// Font handles by size and style, looked up once (the font cache's key is a formatted string,
// too slow for every run of every row).
HFONT tahoma(int points, bool bold) {
  static std::map<int, HFONT> cache;
  // Size and weight share one integer key: 10 points is 20 when regular and 21 when bold.
  HFONT& h = cache[points * 2 + (bold ? 1 : 0)];
  if (!h) {
    vcl::Font f;
    f.name = u"Tahoma";
    // Points become pixels at a fixed 96 per inch, rounded: 10 points gives -13 and 8 points gives
    // -11. In GDI's convention a negative height asks for the character height, without internal
    // leading.
    f.height = -MulDiv(points, 96, 72);
    f.bold = bold;
    // The handle stays in the map after the local Font is gone, so it has to outlive that object.
    h = f.handle();
  }
  return h;
}

// The three low style bits share the key with the pixel size: 14 pixels with style 5 gives 14 * 8
// + 5 = 117. A new style flag that changes the font would need room in this key, or two fonts
// would share one entry.
HFONT chatFont(const std::u16string& face, int style, int pixels) {
  static std::map<std::pair<std::u16string, int>, HFONT> cache;
  HFONT& h = cache[{face, pixels * 8 + (style & 7)}];
  if (!h) {
    vcl::Font f;
    f.name = face;
    f.height = -pixels;
    f.bold = style & kStyleBold;
    f.italic = style & kStyleItalic;
    f.underline = style & kStyleUnderline;
    h = f.handle();
  }
  return h;
}

// One cache serves both the header texts and the body words, so a key has to hold everything that
// changes the pixels: text, font, colour and format.
vcl::BackdropCache& bodyTextPixels() {
  static vcl::BackdropCache cache;
  return cache;
}

// A header text (clipped to its rectangle) over the plain header band, remembered as pixels.
void headerText(HDC dc, const std::u16string& text, const RECT& r, unsigned format, HFONT font, vcl::Color color) {
  if (text.empty()) return;
  auto draw = [&](HDC target) {
    vcl::drawText(target, text, r, format, font, color);
    return true;
  };
  // The colour takes the low half of the 64-bit value and the format flags the high half, so
  // neither can be mistaken for the other.
  const vcl::BackdropKey key{text, reinterpret_cast<intptr_t>(font),
                             static_cast<int64_t>(color) | int64_t(format) << 32};
  // When the cache declines to paint, the text is drawn straight to the target, so it appears
  // either way.
  if (!bodyTextPixels().paint(dc, r, key, draw)) draw(dc);
}

// The result is not necessarily null-terminated, because it points into a view; callers pass the
// length along with it.
const wchar_t* wide(std::u16string_view t) { return reinterpret_cast<const wchar_t*>(t.data()); }

std::u16string securityPageUrl() { return utf8ToUtf16(std::string(kServiceSiteUrl) + "/security#how"); }

// Measuring, painting and hit testing of the link all take their text from here, so they agree in
// either language.
std::u16string learnMoreText() {
  return uiLanguage == 1 ? u"\u0645\u0639\u0631\u0641\u0629 \u0627\u0644\u0645\u0632\u064A\u062F." : u"Learn more.";
}

// A body word drawn as the layout measured it (vcl::ShapedText: DrawText can draw narrower than
// GDI measures); the system's text drawing when it cannot be shaped.
void drawBodyWord(HDC dc, const std::u16string& text, const RECT& r, bool rtl, HFONT font, vcl::Color color) {
  HGDIOBJ old = SelectObject(dc, font);
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = SetTextColor(dc, color);
  // The result is kept until the context's font, colour and background mode are put back; the
  // fallback below then starts from the caller's state.
  const bool drawn = vcl::ShapedText(dc, text, rtl).draw(r.left, r.top);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
  if (!drawn) vcl::drawText(dc, text, r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | (rtl ? DT_RTLREADING : 0), font, color);
}

// GDI measuring on a memory context for the layout.
class GdiMeasure final : public ChatMeasure {
 public:
  // Lets measureRows notice that the chat font changed. The cached widths and heights are not
  // keyed by face, so an instance is good for one face.
  const std::u16string& face() const { return face_; }
  explicit GdiMeasure(std::u16string face) : face_(std::move(face)), dc_(CreateCompatibleDC(nullptr)) {}
  ~GdiMeasure() override {
    if (dc_) DeleteDC(dc_);
  }
  // The destructor deletes the device context, so a copy would delete it twice.
  GdiMeasure(const GdiMeasure&) = delete;
  GdiMeasure& operator=(const GdiMeasure&) = delete;

  // Zero marks a size not measured yet. The plain style is measured on behalf of all styles of
  // that size.
  int fontHeight(int pixels) override {
    int& h = heights_[pixels];
    if (h == 0) {
      select(0, pixels);
      TEXTMETRICW tm{};
      GetTextMetricsW(dc_, &tm);
      h = tm.tmHeight;
    }
    return h;
  }
  int textWidth(std::u16string_view text, int style, int pixels) override {
    if (text.empty()) return 0;
    // Words recur from row to row and from layout to layout: measured once per font.
    std::u16string key(text);
    // Style and size are appended as the last two units of the key. Their place is fixed from the
    // end, so two different requests cannot produce the same key: "hi" in style 1 at 14 pixels is
    // 'h', 'i', 1, 14.
    key.push_back(static_cast<char16_t>(style & 7));
    key.push_back(static_cast<char16_t>(pixels));
    auto it = widths_.find(key);
    if (it != widths_.end()) return it->second;
    select(style, pixels);
    int width = vcl::ShapedText(dc_, text, vcl::hasRtlText(text)).width();
    // A negative width means the text could not be shaped; plain GDI measuring then stands in for
    // it, as drawBodyWord falls back to the system's text drawing.
    if (width < 0) {
      SIZE size{};
      GetTextExtentPoint32W(dc_, wide(text), static_cast<int>(text.size()), &size);
      width = size.cx;
    }
    // The whole cache is dropped when full, which keeps memory bounded without tracking the age of
    // entries; the words in use are simply measured again.
    if (widths_.size() >= kMaxCached) widths_.clear();
    widths_.emplace(std::move(key), width);
    return width;
  }
  // Counts the leading UTF-16 units that fit in the width. The result can be 0 for a text that
  // isn't empty, when even its first character is too wide, so a caller that splits text must
  // still make progress then.
  size_t fitCount(std::u16string_view text, int style, int pixels, int width) override {
    if (text.empty()) return 0;
    select(style, pixels);
    int fit = 0;
    SIZE size{};
    GetTextExtentExPointW(dc_, wide(text), static_cast<int>(text.size()), std::max(width, 0), &fit, nullptr, &size);
    return static_cast<size_t>(std::max(fit, 0));
  }
  bool bidiLevels(std::u16string_view text, bool rtlBase, std::vector<uint8_t>& levels) override {
    std::u16string key(text);
    // The same text can get different levels under the other base direction, so the direction is
    // part of the key.
    key.push_back(rtlBase ? u'r' : u'l');
    auto it = levels_.find(key);
    if (it != levels_.end()) {
      levels = it->second;
      return true;
    }
    // A failure is not remembered, so the next call for this text tries again.
    if (!uniscribeBidiLevels(text, rtlBase, levels)) return false;
    if (levels_.size() >= kMaxCached) levels_.clear();
    levels_.emplace(std::move(key), levels);
    return true;
  }
  int noticeTextHeight(std::u16string_view text, int width) override {
    // This bypasses select(), so selected_ is updated here too. Otherwise the next select() could
    // take the old chat font for the current one and measure with Tahoma.
    SelectObject(dc_, selected_ = tahoma(10, false));
    RECT r{0, 0, width, 0};
    // DT_CALCRECT draws nothing and grows the rectangle's bottom to fit the wrapped text. Font and
    // wrapping flags match those in paintNotice; if they differed, the text could outgrow its row.
    DrawTextW(dc_, wide(text), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return r.bottom - r.top;
  }
  int linkHeight() override { return vcl::measureText(learnMoreText(), tahoma(10, false)).height; }
  // A row without its picture reports 0 by 0; relayoutPictureRows measures such rows again later.
  void pictureSize(const ChatMsg& row, int& width, int& height) override {
    width = row.picture ? row.picture->width : 0;
    height = row.picture ? row.picture->height : 0;
  }

 private:
  void select(int style, int pixels) {
    HFONT f = chatFont(face_, style, pixels);
    // Skips the GDI call when the font is already current. This holds as long as code that selects
    // a font into dc_ also records it in selected_.
    if (f != selected_) SelectObject(dc_, selected_ = f);
  }
  static constexpr size_t kMaxCached = 20000;
  std::u16string face_;
  HDC dc_;
  HFONT selected_ = nullptr;
  std::map<int, int> heights_;
  std::unordered_map<std::u16string, int> widths_;
  std::unordered_map<std::u16string, std::vector<uint8_t>> levels_;
};

// Both ends are included and may come in either order: anchor 7 and end 3 select rows 3 to 7. A
// negative end means that nothing is selected.
bool rowSelected(int index, int a, int b) {
  if (a < 0 || b < 0) return false;
  return index >= std::min(a, b) && index <= std::max(a, b);
}

bool emojiAnimated(int code) { return vcl::hasEmojiAsset(code) || (code > 192 && vcl::isKnownEmoji(code)); }

}  // namespace

// Fills one embedding level per UTF-16 unit; odd levels read right to left. Two Latin letters
// followed by two Hebrew ones on a left-to-right base give 0, 0, 1, 1. Empty text succeeds with no
// levels, and on failure the vector is left empty.
bool uniscribeBidiLevels(std::u16string_view text, bool rtlBase, std::vector<uint8_t>& levels) {
  levels.clear();
  if (text.empty()) return true;
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  state.uBidiLevel = rtlBase ? 1 : 0;
  // One more than the text length: at worst each unit is a run of its own, and Uniscribe adds a
  // closing item after the last run.
  std::vector<SCRIPT_ITEM> items(text.size() + 1);
  int count = 0;
  if (FAILED(ScriptItemize(wide(text), static_cast<int>(text.size()), static_cast<int>(items.size()), &control, &state,
                           items.data(), &count)) ||
      count < 1) {
    return false;
  }
  levels.assign(text.size(), 0);
  for (int i = 0; i < count; ++i) {
    const int begin = items[i].iCharPos;
    // A run ends where the next item begins. For the last run that is the closing item, whose
    // position is the text's length.
    const int end = items[i + 1].iCharPos;
    for (int c = std::max(begin, 0); c < end && c < static_cast<int>(text.size()); ++c) {
      levels[c] = static_cast<uint8_t>(items[i].a.s.uBidiLevel & 0x1F);
    }
  }
  return true;
}

ChatView::ChatView() {
  className = "ChatView";
  name = "chatView";
  Color = rgb(255, 255, 255);
  stickToBottom = true;
}

ChatView::~ChatView() {
  *alive_ = false;
  // The timer belongs to the form's window, which can outlive this view, so it has to be stopped
  // here.
  updateAnimationTimer(false);
  // The callbacks are cleared so that the browser cannot call into a view that is being destroyed.
  if (browser) {
    browser->onReady = nullptr;
    browser->onWebMessage = nullptr;
    browser->onKey = nullptr;
  }
}

// The parent owns the view; the returned pointer is borrowed and lasts only as long as the parent
// keeps the child. Bounds are set after adding, so the first resize already happens inside the
// parent.
ChatView* addChatView(vcl::Ctl* parent, int left, int top, int width, int height) {
  auto view = std::make_unique<ChatView>();
  ChatView* raw = view.get();
  parent->addChild(std::move(view));
  raw->setBounds(left, top, width, height);
  return raw;
}

// With neither flag, only rows laid out for another text width are measured, which makes adding
// rows cheap. With picturesOnly, picture rows are measured even if their width is current, because
// a picture's size can change when it arrives; the other rows are skipped even if "all" is set.
void ChatView::measureRows(bool all, bool picturesOnly) {
  if (!messages) return;
  // A new face needs a new measurer, since the old one's caches hold sizes of the old face.
  if (!measure_ || static_cast<GdiMeasure*>(measure_.get())->face() != fontFace)
    measure_ = std::make_unique<GdiMeasure>(fontFace);
  ChatMeasure& measure = *measure_;
  const int textWidth = chatTextWidth(width());
  const ChatLayoutStyle style{classicStyle, width()};
  for (ChatMsg& row : *messages) {
    if (picturesOnly && row.kind != ChatKind::Picture) continue;
    if (!all && !picturesOnly && row.layoutWidth == textWidth) continue;
    measureChatRow(row, measure, textWidth, style);
  }
}

// Builds running sums with one entry more than there are rows: heights 20, 38 and 50 give 0, 20,
// 58, 108. Entry i is the top of row i and the last is the content height. It must run after row
// heights or the row count change, because painting and hit testing read it.
void ChatView::rebuildTops() {
  rowTops.assign(1, 0);
  if (messages) {
    rowTops.reserve(messages->size() + 1);
    for (const ChatMsg& row : *messages) rowTops.push_back(rowTops.back() + row.height);
  }
  setContentHeight(rowTops.back());
}

void ChatView::setFontFace(const std::u16string& face) {
  if (face.empty() || face == fontFace) return;
  fontFace = face;
  relayout();
}

// The view keeps the pointer without owning the rows, so the conversation must stay alive until
// another one, or null, is set. Selection indexes refer to the old rows and are cleared before
// anything uses them with the new ones.
void ChatView::setMessages(std::vector<ChatMsg>* conversation) {
  messages = conversation;
  selectionAnchor = selectionEnd = -1;
  scrollTo(0);
  relayout();
  scrollToBottom();
  if (browserMode) return;  // the page reports when it rendered the conversation
  if (form && form->hwnd) {
    invalidate();
    // Paints at once instead of waiting for the message loop, so the rows are on screen before
    // onRendered runs.
    UpdateWindow(form->hwnd);
  }
  if (onRendered) onRendered();
}

void ChatView::refresh(bool dropped) {
  if (browserMode) {
    syncPage();
    return;
  }
  // The first rows of a conversation that was empty start the browser.
  if (!browser && messages && !messages->empty()) ensureBrowser();
  // Removed rows shift the indexes of the rest, so the selection can't be kept and everything is
  // laid out again. Without removals, only rows not yet laid out at this width are measured.
  if (dropped) {
    selectionAnchor = selectionEnd = -1;
    relayout();
    return;
  }
  measureRows(false, false);
  rebuildTops();
  invalidate();
}

void ChatView::measureNative(bool all, bool picturesOnly) {
  if (browserMode) return;
  measureRows(all, picturesOnly);
  rebuildTops();
}

void ChatView::relayout() {
  // This has to be asked before measuring: new row heights move the bottom, and a view that was
  // following the conversation would no longer count as being there.
  const bool bottom = isAtBottom();
  syncPage();
  if (!browserMode) {
    measureNative(true, false);
    // Recorded so that resize() lays out again only when the width really differs.
    lastWidth_ = width();
  }
  if (bottom) scrollToBottom();
  invalidate();
}

void ChatView::relayoutPictureRows() {
  // Rows grow when their pictures arrive, which would push the newest row out of sight; a view at
  // the bottom is taken back there afterwards.
  const bool bottom = isAtBottom();
  syncPage();
  measureNative(false, true);
  if (bottom) scrollToBottom();
  invalidate();
}

bool ChatView::isAtBottom() const {
  if (browserMode) return pageSync.atBottom;
  // Two pixels of slack still count as the bottom: with 1000 pixels of content in a view of 400,
  // offsets from 598 up qualify. Content shorter than the view makes the limit -2, so an offset of
  // 0 qualifies too.
  return scrollOffset >= std::max(contentHeight - height(), 0) - 2;
}

void ChatView::scrollToBottom() {
  if (browserMode) {
    // There may be no script to run, in which case nothing is sent to the page.
    if (std::optional<std::string> script = pageSync.scrollToBottom()) runBrowserScript(*script);
    return;
  }
  scrollTo(std::max(contentHeight - height(), 0));
  invalidate();
}

void ChatView::scrollChatTo(int y) {
  if (browserMode) {
    runBrowserScript("window.scrollTo(0," + std::to_string(y) + ");ivraChatStatus()");
    return;
  }
  scrollTo(y);
  invalidate();
}

// Takes a y relative to the view and returns -1 when no row is there, including below the last
// row.
int ChatView::rowAt(int y) const {
  const int content = y + scrollOffset;
  if (content < 0 || !messages || rowTops.size() < 2) return -1;
  // Finds the first top beyond the point and steps back one. With tops 0, 20, 58, 108, content
  // position 30 stops at 58 and gives row 1; position 20 is also row 1, since a top belongs to its
  // own row; 108 gives index 3, which is past the end.
  auto it = std::upper_bound(rowTops.begin(), rowTops.end(), content);
  const int index = static_cast<int>(it - rowTops.begin()) - 1;
  return index >= 0 && index < static_cast<int>(messages->size()) ? index : -1;
}

std::u16string ChatView::selectedText() const {
  std::u16string out;
  if (!messages || selectionAnchor < 0 || selectionEnd < 0) return out;
  // The end is held to the last existing row, in case the conversation is shorter than the
  // selection remembers. Each row's text is followed by a line break, the last one included.
  const int last = std::min(std::max(selectionAnchor, selectionEnd), static_cast<int>(messages->size()) - 1);
  for (int i = std::min(selectionAnchor, selectionEnd); i <= last; ++i) out += chatMsgText((*messages)[i]) + u"\r\n";
  return out;
}

bool ChatView::hasSelection() const {
  if (browserMode && browser) return pageHasSelection;
  return selectionAnchor >= 0 && selectionEnd >= 0;
}

// In native mode "done" runs before this returns; in browser mode it runs from the browser's own
// callback. An empty selection reports false and leaves the clipboard alone.
void ChatView::copySelection(std::function<void(bool ok)> done) {
  if (browserMode && browser) {
    browser->copySelection([done = std::move(done)](bool ok) {
      if (done) done(ok);
    });
    return;
  }
  const std::u16string text = selectedText();
  const bool ok = !text.empty() && copyTextToClipboard(form ? form->hwnd : nullptr, text);
  if (done) done(ok);
}

void ChatView::selectAll() {
  if (browserMode) {
    // Selects the contents of the first div directly under the body that isn't hidden, replacing
    // the page's current selection.
    runBrowserScript(
        "const r=document.createRange();r.selectNodeContents(document.querySelector('body>div:not([hidden])'));"
        "getSelection().removeAllRanges();getSelection().addRange(r)");
    return;
  }
  if (!messages || messages->empty()) return;
  selectionAnchor = 0;
  selectionEnd = static_cast<int>(messages->size()) - 1;
  invalidate();
}

void ChatView::setPrivateTyping(const std::u16string& text) {
  if (text == privateTyping) return;
  privateTyping = text;
  if (browserMode) runBrowserScript("ivraPrivateTyping(" + scriptQuote(utf16ToUtf8(privateTyping)) + ")");
  invalidate();
}

void ChatView::setClassicStyle(bool classic) {
  if (classic == classicStyle) return;
  classicStyle = classic;
  relayout();
}

void ChatView::resize(int width, int height) {
  ScrollCtl::resize(width, height);
  // Only a change of width rewraps the rows; a change of height alone leaves their layout valid.
  if (width != lastWidth_ && messages && !browserMode) relayout();
}

void ChatView::updateAnimationTimer(bool on) {
  // "animating" records whether the timer is armed, while animating_ is what the current paint
  // found on screen. Comparing first avoids restarting a running timer.
  if (on == animating) return;
  animating = on;
  if (!form || !form->hwnd) return;
  if (on) {
    // With no callback given, the ticks reach the form's window as WM_TIMER with this id. At 33 ms
    // that is about 30 frames a second.
    SetTimer(form->hwnd, kChatAnimationTimer, 33, nullptr);
  } else {
    KillTimer(form->hwnd, kChatAnimationTimer);
  }
}

void ChatView::animationTick() {
  // One tick per painted frame: the next paint arms the timer again, so a slow paint never lets
  // ticks pile up ahead of the other messages.
  updateAnimationTimer(false);
  // With nothing to show, the tick ends without a repaint and the timer stays off; the next paint
  // that meets a moving emoji arms it again.
  if (browserMode || pageLoading || !isShowing() || !form || !form->hwnd || IsIconic(form->hwnd)) return;
  invalidate();
}

RECT ChatView::noticeTextRect(const ChatMsg& row, int left, int right, int y, int bottom) const {
  if (classicStyle) {
    // Joined and left notices have their box 5 pixels lower, and the text follows it. For left 0,
    // right 400, y 100 and bottom 140, a joined notice's text gets 5, 110, 395, 135. The offset
    // must equal the one in paintNotice.
    const int e = (row.noticeStyle == NoticeStyle::Joined || row.noticeStyle == NoticeStyle::Left) ? 5 : 0;
    return {left + 5, y + e + 5, right - 5, bottom - 5};
  }
  return {left + 35, y + 4, right - 10, bottom};
}

// Centres the link under the notice's text. paintNotice and contentMouseDown both use this
// rectangle, so the clickable area follows what is drawn. With text from 35 to 390 and a link 70
// wide, x is (425 - 70) / 2 = 177.
RECT ChatView::learnMoreRect(const ChatMsg& row, int left, int right, int y) const {
  const RECT text = noticeTextRect(row, left, right, y, y + row.height);
  const vcl::TextSize size = vcl::measureText(learnMoreText(), tahoma(10, false));
  const int x = (text.left + text.right - size.width) / 2;
  return {x, text.top + row.textHeight, x + size.width, text.top + row.textHeight + size.height};
}

void ChatView::paintNotice(HDC dc, const ChatMsg& row, int left, int right, int y, int bottom, bool selected) {
  // A notice is a text of the UI language with names in it: it reads in the UI language's
  // direction, whatever script a name that leads it is in ("Hana غادر الغرفة.").
  const unsigned textFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | (uiLanguage == 1 ? DT_RTLREADING : 0);
  const std::u16string body = chatPlainText(row.body);
  RECT text = noticeTextRect(row, left, right, y, bottom);
  if (classicStyle) {
    vcl::fillRect(dc, left, y, right, bottom, rgb(255, 255, 255));
    const int e = (row.noticeStyle == NoticeStyle::Joined || row.noticeStyle == NoticeStyle::Left) ? 5 : 0;
    // The box leaves 5 white pixels below it, and 5 above for joined and left notices, which
    // separates it from its neighbours.
    vcl::fillRect(dc, left, y + e, right, bottom - 5, selected ? rgb(0xD6, 0xE6, 0xF7) : rgb(0xF0, 0xF0, 0xF0));
    vcl::frameRect(dc, left, y + e, right, bottom - 5, rgb(0xD7, 0xD7, 0xD7));
    const vcl::Color color = row.noticeStyle == NoticeStyle::Joined ? rgb(0, 0x99, 0)
                             : row.noticeStyle == NoticeStyle::Left ? rgb(255, 0, 0)
                                                                    : rgb(0, 0, 0);
    vcl::drawText(dc, body, text, textFormat, tahoma(10, false), color);
  } else {
    // The fill for styles that don't set their own, Information among them.
    vcl::Color fill = rgb(0xFF, 0xFF, 0xD9);
    const char* picture = nullptr;
    switch (row.noticeStyle) {
      case NoticeStyle::Joined:
        fill = rgb(0xE1, 0xFF, 0xE1);
        picture = "IN";
        break;
      case NoticeStyle::Left:
        fill = rgb(0xFA, 0xE7, 0xE8);
        picture = "OUT";
        break;
      case NoticeStyle::Information: picture = "ALERT"; break;
      case NoticeStyle::Centered: fill = rgb(0xBA, 0xDA, 0xED); break;
      default: break;
    }
    vcl::fillRect(dc, left, y, right, bottom, selected ? rgb(0xD6, 0xE6, 0xF7) : fill);
    if (picture) {
      if (vcl::Bitmap* b = vcl::getPackBitmap(picture)) vcl::blendBitmap(b, dc, left + 6, y + 2, 255, false);
    }
    vcl::drawText(dc, body, text, textFormat, tahoma(10, false), rgb(0, 0, 0));
  }
  if (row.encryptionNotice)
    vcl::drawText(dc, learnMoreText(), learnMoreRect(row, left, right, y), DT_SINGLELINE | DT_NOPREFIX,
                  tahoma(10, false), rgb(0, 0x50, 0xBE));
}

// y is the row's top in device coordinates and may lie above the view. The view's limits don't
// clip here; they only decide which emoji keep the animation running.
void ChatView::paintRow(HDC dc, ChatMsg& row, int left, int right, int y, bool selected, int viewTop, int viewBottom) {
  const int bottom = y + row.height;
  if (row.kind == ChatKind::LocalNotice) {
    paintNotice(dc, row, left, right, y, bottom, selected);
    return;
  }
  vcl::fillRect(dc, left, y, right, bottom, selected ? rgb(0xD6, 0xE6, 0xF7) : rgb(255, 255, 255));
  // The header band is 18 pixels high; contentMouseDown relies on this when it takes offsets 0 to
  // 17 as the header.
  vcl::fillRect(dc, left, y, right, y + 18, selected ? rgb(0xC4, 0xD9, 0xF2) : rgb(0xF5, 0xF5, 0xF5));
  vcl::fillRect(dc, left, y, left + 4, bottom - 1,
                row.kind == ChatKind::WarningUser ? rgb(0xC8, 0, 0) : static_cast<vcl::Color>(row.nameColor));

  vcl::Bitmap* avatar = nullptr;
  // An index outside the image list leaves the row without a picture, except that an AlertUser row
  // gets the alert picture.
  if (avatars && row.avatar >= 0 && row.avatar < avatars->count()) avatar = avatars->pictures[row.avatar];
  if (!avatar && row.kind == ChatKind::AlertUser) avatar = vcl::getPackBitmap("ALERT");
  if (avatar) vcl::blendBitmapScaled(avatar, dc, left + 6, y + 2, 28, 28, 255, false);

  HFONT nameFont = tahoma(10, true);
  int nameRight = right - 90;
  const std::string badge = sourceBadgePicture(row.sourceFlags);
  if (!badge.empty()) {
    const int nameWidth = vcl::measureText(row.senderName, nameFont).width;
    // The badge follows the name, but a long name is cut to keep 18 pixels for it. With left 0 and
    // right 400 there is room for 257: a name 100 wide puts the badge at 139, one 300 wide is cut
    // to 257 and the badge lands at 296, ending at 308, before the limit of 310.
    const int l = std::max(0, std::min(nameWidth, right - 90 - (left + 35) - 18));
    nameRight = left + 35 + l;
    if (vcl::Bitmap* b = vcl::getPackBitmap(badge))
      vcl::blendBitmapScaled(b, dc, left + 35 + l + 4, y + 3, 12, 12, 255, false);
  }
  const bool colouredName =
      classicStyle && (row.kind == ChatKind::User || row.kind == ChatKind::Picture) && row.hasTextColor;
  // The name keeps its own direction; the reading order is given by the flag rather than by
  // embedding marks, which the system's text drawing shows as boxes in some fonts.
  const bool rtlName = startsRightToLeft(row.senderName);
  const vcl::Color nameColor = colouredName ? static_cast<vcl::Color>(row.textColor) : rgb(0, 0, 0);
  headerText(dc, row.senderName, RECT{left + 35, y, nameRight, y + 18},
             DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | (rtlName ? DT_RTLREADING : 0), nameFont,
             nameColor);
  headerText(dc, row.timeText, RECT{right - 110, y, right - 8, y + 18}, DT_RIGHT | DT_SINGLELINE | DT_VCENTER,
             tahoma(8, false), rgb(0x80, 0x80, 0x80));

  // The layout's item positions are relative to this origin, below the header and right of the
  // avatar.
  const int x0 = left + 39, y0 = y + 20;
  const int pixels = row.fontPixels();
  if (row.kind == ChatKind::Picture) {
    if (row.picture && !row.layout.empty()) {
      const ChatLayoutItem& item = row.layout[0];
      vcl::blendBitmapScaled(row.picture, dc, x0, y0, item.width, item.height, 255, false);
      // The frame lies one pixel outside the picture on each side, since the picture itself starts
      // at left + 39, y + 20.
      vcl::frameRect(dc, left + 38, y + 19, left + 40 + item.width, y0 + item.height + 1, rgb(0xC8, 0xC8, 0xC8));
    } else {
      if (!row.pictureRequested && onPictureNeeded) {
        // Set before the callback, so that repaints while the picture is on its way, or during the
        // call itself, don't ask for it again.
        row.pictureRequested = true;
        onPictureNeeded(row);
      }
      vcl::drawText(dc, u"[image]", RECT{x0, y0, right - 10, y + 40}, DT_SINGLELINE | DT_NOPREFIX,
                    chatFont(fontFace, kStyleItalic, pixels), rgb(0x78, 0x78, 0x78));
    }
  } else {
    const vcl::Color color = static_cast<vcl::Color>(chatBodyTextColor(row));
    // Read once per row, so all its emoji are drawn for the same moment.
    const uint32_t now = GetTickCount();
    for (const ChatLayoutItem& item : row.layout) {
      if (item.isObject) {
        if (item.still) {
          vcl::drawAnimatedEmoji(dc, item.emoji, x0 + item.x, y0 + item.y, item.width, item.height, false);
        } else {
          vcl::drawEmoji(dc, item.emoji, x0 + item.x, y0 + item.y, item.width, item.height, now);
          const int top = y0 + item.y;
          // An emoji scrolled out of view doesn't count, even if its row is partly visible;
          // otherwise a tall row would keep the view repainting with nothing moving on screen.
          if (top + item.height > viewTop && top < viewBottom && emojiAnimated(item.emoji)) animating_ = true;
        }
        continue;
      }
      // The box is larger than the measured run to leave room for the glyphs: a run 50 wide in a
      // 14 pixel font gets 56 by 22.
      const RECT r{x0 + item.x, y0 + item.y, x0 + item.x + item.width + 6, y0 + item.y + pixels + 8};
      HFONT font = chatFont(fontFace, item.style, pixels);
      const unsigned format = DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | (row.rtl ? DT_RTLREADING : 0);
      auto draw = [&](HDC target) {
        drawBodyWord(target, item.text, r, row.rtl, font, color);
        return true;
      };
      // Shaping a run again on every paint is most of a page's text time: a run over the plain
      // body is remembered as pixels (with room for overhanging glyphs around its box).
      const RECT region{r.left - 3, r.top - 2, r.right + 3, r.bottom + 2};
      // Keyed like the header texts (by text, font, colour and format; the formats differ).
      const vcl::BackdropKey key{item.text, reinterpret_cast<intptr_t>(font),
                                 static_cast<int64_t>(color) | int64_t(format) << 32};
      if (!bodyTextPixels().paint(dc, region, key, draw)) draw(dc);
    }
  }
  // The separator takes the row's last pixel line, which is why the coloured stripe above stops
  // one pixel short.
  vcl::fillRect(dc, left, bottom - 1, right, bottom, rgb(0xF2, 0xF2, 0xF2));
}

void ChatView::paint(HDC dc, int x, int y) {
  vcl::fillRect(dc, x, y, x + width(), y + height(), rgb(255, 255, 255));
  if (browserMode || !messages || messages->empty()) {
    updateAnimationTimer(false);
    paintScrollBar(dc, x, y);
    return;
  }
  // Rows give up the scroll bar's width when there is one, and the clip below keeps overhanging
  // text out of it.
  const int right = x + (scrollable() ? width() - scrollBarWidth : width());
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, x, y, right, y + height());
  // Cleared before the rows are painted; paintRow sets it when it draws a moving emoji in view,
  // and the result arms or stops the timer at the end.
  animating_ = false;
  // Starts at the row under the view's top edge and stops at the first one below the view, so the
  // cost follows what is visible. With tops 0, 20, 58 and an offset of 30, it starts with row 1,
  // drawn 10 pixels above the edge.
  for (int i = std::max(rowAt(0), 0); i < static_cast<int>(messages->size()); ++i) {
    const int top = y + rowTops[i] - scrollOffset;
    if (top >= y + height()) break;
    paintRow(dc, (*messages)[i], x, right, top, rowSelected(i, selectionAnchor, selectionEnd), y, y + height());
  }
  // Removes the clip, which would otherwise cut off the scroll bar painted below.
  RestoreDC(dc, saved);
  updateAnimationTimer(animating_);
  paintScrollBar(dc, x, y);
}

bool ChatView::keyDown(int key) {
  // In browser mode keys are left unhandled here, and so are keys without a meaning in native
  // mode; true tells the caller that the key was used.
  if (browserMode) return false;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (ctrl && (key == 'C' || key == VK_INSERT)) {
    copySelection();
    return true;
  }
  if (ctrl && key == 'A') {
    selectAll();
    return true;
  }
  switch (key) {
    // A page step is 30 pixels less than the view's height, so a strip of the old page stays
    // visible for orientation.
    case VK_PRIOR: scrollTo(scrollOffset - height() + 30); break;
    case VK_NEXT: scrollTo(scrollOffset + height() - 30); break;
    case VK_END: scrollToBottom(); break;
    case VK_HOME: scrollTo(0); break;
    case VK_UP: scrollTo(scrollOffset - 30); break;
    case VK_DOWN: scrollTo(scrollOffset + 30); break;
    default: return false;
  }
  invalidate();
  return true;
}

void ChatView::contentMouseDown(int x, int y, vcl::MouseButton button) {
  const int r = rowAt(y);
  if (button == vcl::MouseButton::Right) {
    // A right click inside the selection keeps it, so that what follows can apply to all selected
    // rows; outside it, the clicked row becomes the selection.
    if (r >= 0 && !rowSelected(r, selectionAnchor, selectionEnd)) selectionAnchor = selectionEnd = r;
    invalidate();
    return;
  }
  if (button != vcl::MouseButton::Left) return;
  if (r < 0) {
    selectionAnchor = selectionEnd = -1;
    invalidate();
    return;
  }
  ChatMsg& row = (*messages)[r];
  // The distance from the row's own top: y 50 at offset 30 is content position 80, which is 22
  // into a row that starts at 58, so below its header.
  const int dy = y + scrollOffset - rowTops[r];
  // The picture, the link and the name are tested before selecting, and each returns, so a click
  // on them neither changes the selection nor starts a drag.
  if (row.kind == ChatKind::Picture && dy > 17 && onPictureClick) {
    onPictureClick(row);
    return;
  }
  // The encryption notice's "Learn more." opens the security page, as the chat page's link does.
  if (row.encryptionNotice) {
    const POINT p{x, y};
    const RECT link = learnMoreRect(row, 0, usableWidth(), rowTops[r] - scrollOffset);
    if (PtInRect(&link, p)) {
      if (onLinkOpen)
        onLinkOpen(securityPageUrl());
      else
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(securityPageUrl().c_str()), nullptr, nullptr,
                      SW_SHOWNORMAL);
      return;
    }
  }
  // The name starts 35 pixels from the left, as in paintRow, and is measured in the same bold
  // font; the two places must change together.
  if (row.kind != ChatKind::LocalNotice && dy <= 17 && x >= 35 && onNameClick &&
      x < 35 + vcl::measureText(row.senderName, tahoma(10, true)).width) {
    onNameClick(row);
    return;
  }
  // Shift keeps the anchor and moves only the end: anchor 3 and a Shift click on row 7 select 3 to
  // 7. Without Shift, or with no anchor yet, the clicked row becomes the anchor.
  if (GetKeyState(VK_SHIFT) >= 0 || selectionAnchor < 0) selectionAnchor = r;
  selectionEnd = r;
  dragging = true;
  invalidate();
}

void ChatView::contentMouseMove(int x, int y) {
  // The button's state is checked as well, since a release outside the view may not have reached
  // contentMouseUp and "dragging" could still be set.
  if (!dragging || GetKeyState(VK_LBUTTON) >= 0) return;
  if (y < 0) scrollTo(scrollOffset - 20);
  if (y > height()) scrollTo(scrollOffset + 20);
  // The position is held inside the view, so dragging past an edge selects the row at that edge
  // while the content scrolls by 20 pixels per move.
  const int r = rowAt(std::clamp(y, 0, std::max(height() - 1, 0)));
  if (r >= 0 && r != selectionEnd) {
    selectionEnd = r;
    invalidate();
  }
}

void ChatView::contentMouseUp(int, int, vcl::MouseButton) { dragging = false; }

}  // namespace app
