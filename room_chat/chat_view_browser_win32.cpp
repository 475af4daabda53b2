// The chat view's browser mode: the chat page in an embedded browser over the view, the row sync
// with its completions, the page's messages, and the pictures the row HTML takes from the pack.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "browser/html_request_table.h"
#include "core/service_site.h"
#include "graphics/emoji.h"
#include "graphics/gdiplus_util_win32.h"
#include "graphics/png_write.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_chat/chat_page.h"
#include "room_chat/chat_pictures.h"
#include "room_chat/chat_row_html.h"
#include "room_chat/chat_rows.h"
#include "room_chat/chat_view_win32.h"
#include "room_state/room_test_log_win32.h"
#include "shell/dialogs.h"
#include "shell/html_view.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace app {

namespace {

// Shows the conversation as a page in an embedded browser and keeps the native layout as the
// fallback. syncPage() starts the browser through ensureBrowser() once there are rows;
// onBrowserReady() then switches browserMode on, or returns to the native rows. From there row
// changes travel as scripts built by pageSync, whose completion reaches onSyncDone() and may start
// another round. The page answers with JSON messages, which handlePageMessage() turns into the
// view's callbacks. Pictures are passed to the page as data URLs, cached by pack name, avatar
// index or row picture.
std::string packEntry(std::string_view fullName) {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset(fullName, &size);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

// The data URL of picture bytes by their signature; empty for anything that is not a picture.
std::string pictureDataUrl(const std::string& bytes) {
  // The limit is 16 MiB (16777216 bytes); a picture of exactly that size is already refused.
  if (bytes.empty() || bytes.size() >= (16u << 20)) return {};
  const char* type = nullptr;
  if (bytes.starts_with("\x89PNG")) {
    type = "image/png";
  } else if (bytes.starts_with("GIF8")) {
    type = "image/gif";
  } else if (bytes.starts_with("\xFF\xD8")) {
    type = "image/jpeg";
  } else if (bytes.size() > 12 && bytes.starts_with("RIFF") && bytes.compare(8, 4, "WEBP") == 0) {
    type = "image/webp";
  } else {
    return {};
  }
  return std::string("data:") + type + ";base64," + base64Encode(bytes);
}

// A PNG of a premultiplied top-down DIB picture, in memory.
std::string encodePng(const vcl::Bitmap& picture) {
  uint32_t* pixels = picture.pixels();
  if (!pixels || !pictureFitsPage(picture.width, picture.height, true)) return {};
  CLSID png;
  if (!vcl::encoderClsid(L"image/png", &png)) return {};
  // GDI+ uses the caller's pixels in place, without a copy, so they must stay valid until Save is
  // done. The positive stride of four bytes per pixel means the top row comes first.
  Gdiplus::Bitmap image(picture.width, picture.height, picture.width * 4, PixelFormat32bppPARGB,
                        reinterpret_cast<BYTE*>(pixels));
  IStream* stream = nullptr;
  // TRUE lets the stream own its memory and free it on the last Release, so the bytes have to be
  // copied out before that.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return {};
  std::string out;
  if (image.Save(stream, &png, nullptr) == Gdiplus::Ok) {
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    // The size comes from Stat because the memory block may be larger than the PNG written into
    // it. STATFLAG_NONAME avoids a name string that would have to be freed.
    if (SUCCEEDED(GetHGlobalFromStream(stream, &memory)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
        stat.cbSize.QuadPart < (16u << 20)) {
      if (const void* data = GlobalLock(memory)) {
        out.assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
        GlobalUnlock(memory);
      }
    }
  }
  stream->Release();
  return out;
}

// A chat picture's PNG: written uncompressed, many times faster than GDI+ (its row waits for it,
// and a photo compresses little); one whose file would then reach the page's 16 MiB goes through
// GDI+. The small pictures repeated in every row (avatars, badges) stay compressed.
std::string encodeRowPicturePng(const vcl::Bitmap& picture) {
  uint32_t* pixels = picture.pixels();
  if (!pixels || !pictureFitsPage(picture.width, picture.height, true)) return {};
  std::string fast = vcl::writeStoredPng(pixels, picture.width, picture.height, 16u << 20);
  // An empty result means the stored form could not be made within the limit; encodePng() applies
  // the same 16 MiB to its compressed file.
  return fast.empty() ? encodePng(picture) : fast;
}

// Pictures for the row HTML from the pack, the avatar list and the rows' decoded pictures.
class PackChatAssets final : public ChatHtmlAssets {
 public:
  // avatars is a reference to the view's pointer, not a copy, so a list assigned after
  // construction is found. Both referenced objects must outlive this one.
  PackChatAssets(vcl::ImageList*& avatars, ChatPictureUrls& pictures) : avatars_(avatars), pictures_(pictures) {}

  std::string packPictureDataUrl(std::string_view name) override {
    // A name without a prefix is looked up under "P:", so "LUCKY_WHEEL_FRAME" becomes
    // "P:LUCKY_WHEEL_FRAME"; one with a colon is used as it is.
    const std::string full = name.find(':') == std::string_view::npos ? "P:" + std::string(name) : std::string(name);
    auto it = pack_.find(full);
    // An empty result is cached as well, so a missing picture is searched for once.
    if (it == pack_.end()) it = pack_.emplace(full, pictureDataUrl(packEntry(full))).first;
    return it->second;
  }
  std::string packBytes(std::string_view name) override { return packEntry(name); }
  bool hasEmojiVideo(int code) override { return vcl::hasEmojiAsset(code); }
  std::string avatarDataUrl(int index) override {
    // Returns before the cache, so an avatar that is not there yet is tried again on the next
    // call.
    if (!avatars_ || index < 0 || index >= avatars_->count() || !avatars_->pictures[index]) return {};
    auto it = avatarUrls_.find(index);
    if (it == avatarUrls_.end())
      it = avatarUrls_.emplace(index, pngDataUrl(encodePng(*avatars_->pictures[index]))).first;
    return it->second;
  }
  std::string rowPictureDataUrl(const ChatMsg& row) override {
    const vcl::Bitmap* picture = row.picture;
    // Encoding is wrapped in a function so that the URL cache can run it on demand, not on each
    // row build.
    return pictures_.get(row.pictureKey, picture, [picture] { return pngDataUrl(encodeRowPicturePng(*picture)); });
  }

 private:
  vcl::ImageList*& avatars_;
  ChatPictureUrls& pictures_;
  std::map<std::string, std::string> pack_;
  std::map<int, std::string> avatarUrls_;
};

// Two clocks: ticks since system start, which do not jump when the time is set, and the wall clock
// in milliseconds since 1970.
ChatHtmlClock clockNow() {
  using namespace std::chrono;
  return {GetTickCount64(), duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()};
}

// Hands the address to the system's handler for it, whatever its scheme. Callers must have passed
// it through chatLinkDecision() first.
void openLink(const std::u16string& url) {
  ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(url.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

void ChatView::logMode() {
  const int mode = browserMode ? 1 : 0;
  // loggedMode_ changes just when a line is written, so a mode reached while the log was off is
  // still logged by a later call.
  if (mode == loggedMode_ || !roomTestLogActive() || name != "chatView") return;
  loggedMode_ = mode;
  roomTestLog(browserMode ? "chat-mode browser" : "chat-mode native");
}

void ChatView::runBrowserScript(const std::string& script) {
  if (browser) browser->runScript(script);
}

// May be called repeatedly: it returns at once when the browser exists. If the page asset is
// missing or the page comes out empty, browser stays null, the native rows remain and the next
// sync tries again.
void ChatView::ensureBrowser() {
  if (browser || !form || !browserAllowed) return;
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("H:CHAT", &size);
  if (!bytes) return;
  // The helpers are made once and survive an attempt that ends below without a page.
  if (!htmlAssets_) {
    if (!pictureUrls_) pictureUrls_ = std::make_unique<ChatPictureUrls>();
    htmlAssets_ = std::make_unique<PackChatAssets>(avatars, *pictureUrls_);
    ChatHtmlOptions options;
    options.classic = classicStyle;
    options.arabic = uiLanguage == 1;
    options.emojiHost = std::string(kPageHost);
    options.securityPageUrl = std::string(kServiceSiteUrl) + "/security#how";
    rowHtml_ = std::make_unique<ChatRowHtml>(*htmlAssets_, std::move(options));
  }
  const std::string page =
      buildChatPage(std::string_view(reinterpret_cast<const char*>(bytes), size), chatPageScript(),
                    chatPageRules(htmlAssets_->packPictureDataUrl("LUCKY_WHEEL_FRAME")), kPageHost);
  if (page.empty()) return;
  pageSync.rowHtml = [this](ChatMsg& row) {
    // Set for each row, as classicStyle can change after rowHtml_ was made.
    rowHtml_->setClassic(classicStyle);
    return rowHtml_->rowHtmlForPage(row, clockNow());
  };
  pageSync.pictureNeeded = [this](ChatMsg& row) {
    if (onPictureNeeded) onPictureNeeded(row);
  };
  // The address serves as an identity and is not followed: another bitmap gives another id, and no
  // picture gives 0.
  pageSync.pictureId = [](const ChatMsg& row) { return reinterpret_cast<uintptr_t>(row.picture); };
  browser = vcl::addHtmlView(this, 0, 0, width(), height());
  browser->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  // Hidden until the page is ready, so the native rows stay visible while it loads.
  browser->setVisible(false);
  pageLoading = true;
  // The handlers are attached before setPage(), so that no event of the loading page is missed.
  browser->onReady = [this](bool ok) { onBrowserReady(ok); };
  browser->onWebMessage = [this](const std::string& message) { handlePageMessage(message); };
  browser->onKey = [this](int key) { return form && form->onFormKeyDown ? form->onFormKeyDown(key) : false; };
  browser->setPage(page);
  browser->realizeWindow();  // the form's window exists already
}

// Runs when the page has loaded or failed, and also with false from onSyncDone() when a sync calls
// for the fallback. In that case the browser is hidden but kept, so ensureBrowser() does not start
// a second one.
void ChatView::onBrowserReady(bool ok) {
  pageSync.onReady();
  pageLoading = false;
  browserMode = ok && browser;
  if (browser) browser->setVisible(browserMode);
  logMode();
  if (!browserMode) {
    relayout();
    // The native rows are on screen now.
    if (onRendered) onRendered();
    return;
  }
  scrollTo(0);
  // Rows added during loading have not reached the page yet, because syncPage() stops early while
  // browserMode is false.
  syncPage();
  scrollToBottom();
  // Sent after the switch for the same reason: a typing text set during loading has to be passed
  // on now. scriptQuote makes it a string literal of the script.
  runBrowserScript("ivraPrivateTyping(" + scriptQuote(utf16ToUtf8(privateTyping)) + ")");
  invalidate();
}

void ChatView::syncPage() {
  // The browser starts the first time there are rows to show: a window whose conversation is
  // still empty (or that never gets one) starts none.
  if (messages && !messages->empty()) ensureBrowser();
  // On the first call the browser has just been started and browserMode is still false;
  // onBrowserReady() calls again.
  if (!browserMode || !messages || !browser) return;
  std::optional<std::string> script = pageSync.sync(*messages, classicStyle, fontFace);
  keepShownPictureUrls();
  if (!script) return;
  if (!pageSync.inFlight) {  // nothing changed: the bottom scroll that waited for the last sync
    runBrowserScript(*script);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Captured by value so that pageSync can tell a completion of this sync from one that belongs to
  // an earlier state. The weak reference covers a view destroyed before the result arrives.
  const uint64_t generation = pageSync.generation;
  browser->runScriptWithResult(*script, [this, alive, generation](bool ok) {
    if (alive.lock()) onSyncDone(generation, ok);
  });
}

void ChatView::onSyncDone(uint64_t generation, bool ok) {
  switch (pageSync.onSyncDone(generation, ok)) {
    case ChatPageSync::After::Fallback: onBrowserReady(false); break;
    case ChatPageSync::After::SyncAgain: syncPage(); break;
    case ChatPageSync::After::Bottom: scrollToBottom(); break;
    case ChatPageSync::After::Nothing: break;
  }
}

// The pointer identifies the conversation to pageSync. Without browser mode the script is dropped,
// but the bookkeeping is still updated.
void ChatView::forgetConversation(const std::vector<ChatMsg>* conversation) {
  std::optional<std::string> script = pageSync.forget(conversation);
  if (script && browserMode) runBrowserScript(*script);
  keepShownPictureUrls();
}

void ChatView::keepShownPictureUrls() {
  if (!pictureUrls_) return;
  // A URL is kept by picture key and bitmap together, so replacing a row's bitmap releases the old
  // URL. With no conversation shown the set is empty and nothing is kept.
  std::set<ChatPictureUrls::Id> held;
  if (messages)
    for (const ChatMsg& row : *messages)
      if (row.picture) held.emplace(row.pictureKey, row.picture);
  pictureUrls_->keepOnly(held);
}

void ChatView::handlePageMessage(const std::string& message) {
  JsonValue m;
  // Text that does not parse, or is not an object, is ignored, and so is an action that matches no
  // branch below.
  if (!parseJson(message, m) || !m.isObject()) return;
  const std::string action = m.getString("action");
  auto rowById = [this, &m]() -> ChatMsg* {
    if (!messages) return nullptr;
    const std::string id = m.getString("id");
    for (ChatMsg& row : *messages)
      if (row.localRowId != 0 && std::to_string(row.localRowId) == id) return &row;
    return nullptr;
  };
  if (action.starts_with("gift-")) {
    if (onPageMessage) onPageMessage(m);
  } else if (action == "wheel-sound") {
    if (onWheelSound) onWheelSound(m.getBool("reveal"));
  } else if (action == "chat-click") {
    if (form && form->onAnyMouseDown) form->onAnyMouseDown(this);
  } else if (action == "chat-audio") {
    if (onAudioPlaying) onAudioPlaying(m.getBool("playing"));
  } else if (action == "chat-rendered") {
    // A report for another tab than the one shown now, such as one that arrives after a switch,
    // does not count as rendered.
    if (messages && m.getString("tab") == std::to_string(pageSync.tabOf(messages)) && onRendered) onRendered();
  } else if (action == "chat-state") {
    pageSync.atBottom = m.getBool("bottom");
    pageHasSelection = m.getBool("selected");
  } else if (action == "chat-context") {
    // Updated before the menu opens, so its handlers see the selection as it is at this click.
    pageHasSelection = m.getBool("selected");
    // An own handler replaces the popup menu; onContextClick runs just before the popup, while its
    // items can still be adjusted.
    if (onContextMenu) {
      onContextMenu(this);
    } else if (popupMenu && form && form->hwnd) {
      if (onContextClick) onContextClick(this);
      POINT p{};
      GetCursorPos(&p);
      popupMenu->popup(form->hwnd, p.x, p.y);
    }
  } else if (action == "chat-link") {
    const std::u16string url = utf8ToUtf16(m.getString("url"));
    switch (chatLinkDecision(url)) {
      case LinkDecision::Open: openLink(url); break;
      case LinkDecision::AskFirst: {
        const std::u16string question =
            uiLanguage == 1 ? u"\u0647\u0630\u0627 \u0627\u0644\u0631\u0627\u0628\u0637 \u063A\u064A\u0631 "
                              u"\u0645\u0634\u0641\u0651\u0631. \u0641\u062A\u062D\u0647\u061F\n" +
                                  url
                            : u"This link is not encrypted. Open it?\n" + url;
        // The view may be on its way out once the question returns: nothing of it is touched.
        const bool yes = askYesNo ? askYesNo(question) : vcl::confirmYesNo(form ? form->hwnd : nullptr, question);
        if (yes) openLink(url);
        break;
      }
      case LinkDecision::Refuse: break;
    }
  } else if (action == "chat-sender") {
    if (ChatMsg* row = rowById(); row && onNameClick) onNameClick(*row);
  } else if (action == "chat-picture") {
    // The kind is checked on the row itself, not taken from the message, so a click on a row of
    // another kind does nothing.
    if (ChatMsg* row = rowById(); row && row->kind == ChatKind::Picture && onPictureClick) onPictureClick(*row);
  }
}

}  // namespace app
