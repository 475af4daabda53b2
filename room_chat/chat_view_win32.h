// The room's chat view: shows one conversation (the public chat or a private one). In browser mode
// an embedded browser over the whole view shows the chat page, kept in step row by row; in native
// mode (before the page is ready, and whenever it fails) it lays out its rows with the portable
// layout (GDI measuring, Uniscribe bidi levels) and paints them with GDI: the header band with
// avatar, name, badge and time, the body, framed pictures and notice boxes. It never owns the
// rows: the room window tells it which vector to show and when rows came. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "room_chat/chat_page_sync.h"
#include "room_state/conversation.h"
#include "toolkit/scroll_ctl.h"

class JsonValue;

namespace vcl {
class ImageList;
}

namespace app {

class HtmlView;
class ChatMeasure;
class ChatPictureUrls;
class ChatRowHtml;
class ChatHtmlAssets;

// The chat view's animation tick (a timer of its form).
inline constexpr unsigned kChatAnimationTimer = 7301;

class ChatView : public vcl::ScrollCtl {
 public:
  ChatView();
  ~ChatView() override;

  std::vector<ChatMsg>* messages = nullptr;
  int selectionAnchor = -1;
  int selectionEnd = -1;
  bool dragging = false;
  std::vector<int> rowTops{0};
  std::function<void(ChatMsg&)> onPictureNeeded;
  std::function<void(const ChatMsg&)> onNameClick;
  std::function<void(const ChatMsg&)> onPictureClick;
  std::function<void()> onRendered;
  std::function<void(ChatView*)> onContextMenu;         // browser mode: the page asked for the menu
  std::function<void(bool playing)> onAudioPlaying;     // a voice note of the page started or stopped
  std::function<void(const JsonValue&)> onPageMessage;  // page messages whose action begins "gift-"
  std::function<void(bool reveal)> onWheelSound;        // the page's lucky wheel ticks or reveals
  // The Yes/No question before an unencrypted link opens; the room runs it in its modal scope
  // (a view without it asks the system directly).
  std::function<bool(const std::u16string& question)> askYesNo;
  // Instead of the shell opening a link of the native view (the security page); for tests.
  std::function<void(const std::u16string& url)> onLinkOpen;
  HtmlView* browser = nullptr;                          // owned by the control tree
  bool browserMode = false;
  bool pageHasSelection = false;
  bool pageLoading = false;
  bool browserAllowed = true;  // false keeps the view native (a view made for measuring only)
  bool classicStyle = false;
  std::u16string fontFace = u"Tahoma";
  std::u16string privateTyping;
  vcl::ImageList* avatars = nullptr;  // the shared list "Avatars"
  bool animating = false;             // an animated emoji was drawn in view

  // The rows' font face; a change lays the rows out again (and resends them to the page).
  void setFontFace(const std::u16string& face);
  void setMessages(std::vector<ChatMsg>* conversation);
  // Rows were appended (and, when dropped, removed at the front). Does not scroll.
  void refresh(bool dropped);
  void relayout();
  void relayoutPictureRows();
  bool isAtBottom() const;
  void scrollToBottom();
  int rowAt(int y) const;
  std::u16string selectedText() const;
  // Whether something is selected: the page's selection in browser mode, else the native rows.
  bool hasSelection() const;
  // Copies the selection (the page's in browser mode); done gets whether something was copied.
  void copySelection(std::function<void(bool ok)> done = nullptr);
  void selectAll();
  // Scrolls to a content offset (the page's in browser mode).
  void scrollChatTo(int y);
  // The conversation goes away: its page tab and row signatures are dropped.
  void forgetConversation(const std::vector<ChatMsg>* conversation);
  // The page sync and the browser's life (chat_view_browser_win32.cpp).
  void syncPage();
  void ensureBrowser();
  void onBrowserReady(bool ok);
  void handlePageMessage(const std::string& message);
  bool idle() const { return !browserMode || !pageSync.inFlight; }
  ChatPageSync pageSync;
  void setPrivateTyping(const std::u16string& text);
  void setClassicStyle(bool classic);
  // The animation tick: repaints while animated emoji are visible.
  void animationTick();

  void paint(HDC dc, int x, int y) override;
  bool keyDown(int virtualKey) override;
  void resize(int width, int height) override;
  void contentMouseDown(int x, int y, vcl::MouseButton button) override;
  void contentMouseMove(int x, int y) override;
  void contentMouseUp(int x, int y, vcl::MouseButton button) override;

 private:
  void measureRows(bool all, bool picturesOnly);
  void rebuildTops();
  void paintRow(HDC dc, ChatMsg& row, int left, int right, int y, bool selected, int viewTop, int viewBottom);
  void paintNotice(HDC dc, const ChatMsg& row, int left, int right, int y, int bottom, bool selected);
  // Where a notice row's text and the encryption notice's "Learn more." link are painted.
  RECT noticeTextRect(const ChatMsg& row, int left, int right, int y, int bottom) const;
  RECT learnMoreRect(const ChatMsg& row, int left, int right, int y) const;
  void updateAnimationTimer(bool on);
  void onSyncDone(uint64_t generation, bool ok);
  void runBrowserScript(const std::string& script);
  // The row pictures' data URLs are kept only for the conversation shown (the others wiped).
  void keepShownPictureUrls();
  void measureNative(bool all, bool picturesOnly);
  void logMode();
  std::unique_ptr<ChatMeasure> measure_;  // kept across layouts: its caches of widths and levels
  std::unique_ptr<ChatPictureUrls> pictureUrls_;
  std::unique_ptr<ChatHtmlAssets> htmlAssets_;
  std::unique_ptr<ChatRowHtml> rowHtml_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int loggedMode_ = -1;
  int lastWidth_ = -1;
  bool animating_ = false;  // this paint drew an animated emoji in view
};

ChatView* addChatView(vcl::Ctl* parent, int left, int top, int width, int height);

// The bidi levels of a text by Uniscribe (for the layout), false when it cannot itemize it.
bool uniscribeBidiLevels(std::u16string_view text, bool rtlBase, std::vector<uint8_t>& levels);

}  // namespace app
