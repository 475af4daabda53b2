/*
 * Downloads, caches and frees the server pictures that chat rows show. A row that needs one
 * reaches fetch through the view's callback; the request's worker thread decodes the body into a
 * shared slot, and the reply hands the bitmap to onDownloaded, which stores it and points the rows
 * with that key at it. Rows hold bare pointers to bitmaps the cache owns, so releaseOrphans goes
 * through the rows before it frees an entry. It runs after downloads and after changes that can
 * take rows away.
 */
#include "room_window/chat_pictures_win32.h"

#include <windows.h>

#include <memory>
#include <mutex>

#include "base/secure_wipe.h"
#include "core/net_client.h"
#include "graphics/bitmap.h"
#include "room_chat/chat_pictures.h"
#include "room_chat/chat_view_win32.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/picture_viewer_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"

namespace app {

namespace {

// The longest picture body accepted (a sent picture has at most 4 MiB).
constexpr int kMaxPictureReplyBytes = 8 * 1024 * 1024;

// GDI+ decoding is serialised across the request threads.
std::mutex& decodeLock() {
  static std::mutex lock;
  return lock;
}

// The one object a download's worker thread and its reply share: the decoded picture, handed over
// by the reply's posting. A picture nobody took is freed with the slot.
struct PreparedPicture {
  vcl::Bitmap* bitmap = nullptr;
  std::string dataUrl;
  PreparedPicture() = default;
  PreparedPicture(const PreparedPicture&) = delete;
  PreparedPicture& operator=(const PreparedPicture&) = delete;
  ~PreparedPicture() {
    if (bitmap) vcl::deleteBitmap(bitmap);
  }
};

// The format sniffed from the bytes decides the rest. A recognised one is limited to
// kChatPictureSide and gets a data URL if it decodes; Other is decoded with a limit of 0 and
// leaves dataUrl empty. The lock is held until the return, so building the URL is serialised too.
void decodeInto(PreparedPicture& slot, const std::string& body) {
  const PictureFormat format = sniffPicture(body);
  const bool scaled = format != PictureFormat::Other;
  std::lock_guard<std::mutex> hold(decodeLock());
  slot.bitmap = vcl::decodeImage(reinterpret_cast<const uint8_t*>(body.data()), body.size(), false,
                                 scaled ? kChatPictureSide : 0);
  if (slot.bitmap && scaled) slot.dataUrl = pictureDataUrl(body);
}

bool inMenuMode() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE);
}

}  // namespace

ChatPictures::ChatPictures(RoomWin& room) : room_(room) {}

ChatPictures::~ChatPictures() {
  // Both callbacks were set by wire, and the first captures this, so they are taken off the view
  // before the object goes.
  if (room_.chat && room_.chat->view) {
    room_.chat->view->onPictureNeeded = nullptr;
    room_.chat->view->onPictureClick = nullptr;
  }
  for (auto& [key, entry] : cache_)
    if (entry.bitmap) vcl::deleteBitmap(entry.bitmap);
}

void ChatPictures::wire() {
  if (!room_.chat || !room_.chat->view) return;
  room_.chat->view->onPictureNeeded = [this](ChatMsg& row) { fetch(row); };
  // A picture row's menu (open, report) after the click has been handled; the row as it was.
  room_.chat->view->onPictureClick = [this](const ChatMsg& row) {
    room_.deferCall([room = &room_, row] { showPictureViewer(*room, row); });
  };
}

// onDownloaded and releaseOrphans both rely on this reaching the public rows, the private tabs and
// the held rows. Rows kept in a further place and left out here would miss their picture, and it
// could be freed while they still point at it.
template <typename Fn>
void ChatPictures::forEachRow(Fn&& fn) {
  for (ChatMsg& row : room_.model.publicRows) fn(row);
  for (auto& tab : room_.model.privateTabs)
    for (ChatMsg& row : tab->rows) fn(row);
  for (auto& held : room_.model.heldRows) fn(held.second);
}

void ChatPictures::fetch(ChatMsg& row) {
  if (!isServerPictureKey(row.pictureKey)) {
    row.pictureFailed = true;
    return;
  }
  if (auto it = cache_.find(row.pictureKey); it != cache_.end()) {
    if (!it->second.bitmap) {
      row.pictureFailed = true;
      return;
    }
    row.picture = it->second.bitmap;
    // The view is painting: measure the picture rows afterwards.
    room_.deferCall([this] {
      if (!room_.loop.closing && room_.chat && room_.chat->view) room_.chat->view->relayoutPictureRows();
    });
    return;
  }
  // insert gives false while the key is already being downloaded. The row needs no record of its
  // own, because onDownloaded finds it by key.
  if (!inFlight_.insert(row.pictureKey).second) return;

  const std::string key = row.pictureKey;
  net::RequestOptions options;
  options.rawBody = true;
  options.maxResponseBytes = kMaxPictureReplyBytes;
  options.extraHeaders = "x-ivra-session-id: " + room_.session.sessionId + "\r\n";
  const std::string_view token = room_.session.privateMediaAuthToken.view();
  if (token.size() == 43) options.extraHeaders += "x-ivra-private-token: " + std::string(token) + "\r\n";
  auto slot = std::make_shared<PreparedPicture>();
  options.onWorkerDone = [slot](const net::Reply& reply) {
    if (reply.ok() && !reply.body.empty()) decodeInto(*slot, reply.body);
  };
  net::httpRequest(
      "GET", key, "", options,
      [this, key, slot](const net::Reply& reply) {
        vcl::Bitmap* bitmap = nullptr;
        // The swap takes the bitmap out of the slot, whose destructor would otherwise free it.
        if (reply.ok()) std::swap(bitmap, slot->bitmap);
        onDownloaded(key, bitmap, std::move(slot->dataUrl));
      },
      room_.alive);
  secureWipe(options.extraHeaders);
}

void ChatPictures::onDownloaded(const std::string& key, vcl::Bitmap* bitmap, std::string dataUrl) {
  inFlight_.erase(key);
  Entry& entry = cache_[key];
  // Rows may still point at the old bitmap here; the pass below gives them the new one before the
  // view is laid out again.
  if (entry.bitmap) vcl::deleteBitmap(entry.bitmap);
  entry.bitmap = bitmap;
  entry.dataUrl = bitmap ? std::move(dataUrl) : std::string();
  int rows = 0;
  forEachRow([&](ChatMsg& row) {
    if (row.pictureKey != key) return;
    row.picture = bitmap;
    row.pictureFailed = bitmap == nullptr;
    ++rows;
  });
  if (roomTestLogActive())
    roomTestLog(
        "picture " + key + " " +
        (bitmap ? std::to_string(bitmap->width) + "x" + std::to_string(bitmap->height) : std::string("failed")) +
        " rows " + std::to_string(rows));
  // Comes after the row pass: if the last row with this key went away during the download, the new
  // entry can be freed at once.
  releaseOrphans();
  if (!room_.loop.closing && room_.chat && room_.chat->view) room_.chat->view->relayoutPictureRows();
}

void ChatPictures::keep(const std::string& key, vcl::Bitmap* bitmap) {
  Entry& entry = cache_[key];
  if (entry.bitmap && entry.bitmap != bitmap) vcl::deleteBitmap(entry.bitmap);
  entry.bitmap = bitmap;
  entry.dataUrl.clear();
}

void ChatPictures::releaseOrphans() {
  if (room_.loop.modalDepth > 0 || room_.loop.closing || inMenuMode()) return;
  std::vector<std::string> keys;
  for (const auto& [key, entry] : cache_) keys.push_back(key);
  if (keys.empty()) return;
  std::set<std::string> used;
  forEachRow([&](ChatMsg& row) {
    if (!row.pictureKey.empty()) used.insert(row.pictureKey);
  });
  for (const std::string& key : orphanPictureKeys(keys, used)) {
    auto it = cache_.find(key);
    if (it == cache_.end()) continue;
    if (it->second.bitmap) vcl::deleteBitmap(it->second.bitmap);
    // A failed entry goes the same way, so a row that names the key later starts a new download.
    cache_.erase(it);
  }
}

void ChatPictures::afterChanges(const RoomChanges& changes) {
  // A closed tab shows only as a smaller count than at the last call, for example 2 after 3.
  const size_t tabs = room_.model.privateTabs.size();
  const bool fewerTabs = tabs < tabCount_;
  tabCount_ = tabs;
  if (changes.publicCleared || !changes.rowsAdded.empty() || !changes.rowsCut.empty() || fewerTabs) releaseOrphans();
}

const std::string& ChatPictures::dataUrl(const std::string& key) const {
  static const std::string none;
  auto it = cache_.find(key);
  return it == cache_.end() ? none : it->second.dataUrl;
}

}  // namespace app
