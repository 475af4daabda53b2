#include "games/games_room_part_win32.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/device_identity.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/settings_win32.h"
#include "games/games_button_win32.h"
#include "games/games_window_win32.h"
#include "games/gift_player.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room/room_test_log_win32.h"
#include "room/room_win32.h"
#include "toolkit/tab_set.h"

namespace app {
namespace {

std::wstring giftFolder() { return dataDir() + L"\\GiftVideos"; }

std::vector<GiftEntry> packCatalog() {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("J:GIFT_CATALOG", &size);
  if (!bytes) return {};
  return parseGiftCatalog(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Runs on the download's worker thread: keeps a body only when it is the entry's video, written
// beside the cache file and moved over it in one step.
void storeGiftVideo(const net::Reply& reply, const std::wstring& path, const GiftEntry& entry,
                    const std::shared_ptr<bool>& stored) {
  if (!reply.transportOk || reply.status < 200 || reply.status > 299 || !giftVideoMatches(entry, reply.body)) return;
  const std::wstring tmp =
      path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetCurrentThreadId()) + L".tmp";
  bool written = false;
  {
    std::ofstream out(std::filesystem::path(tmp), std::ios::binary | std::ios::trunc);
    out.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
    out.close();
    written = out.good();
  }
  if (written && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    *stored = true;
  else
    DeleteFileW(tmp.c_str());
}

class GiftRoomPort final : public GiftPlayerPort {
 public:
  explicit GiftRoomPort(RoomWin& room) : room_(room) {}

  int64_t nowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  std::optional<std::string> readCachedVideo(const std::string& fileName) override {
    std::ifstream in(std::filesystem::path(giftFolder() + L"\\" + utf8ToWide(fileName)), std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    if (roomTestLogActive()) roomTestLog("gift video cached " + fileName);
    return data;
  }
  void fetchVideo(const GiftEntry& entry, std::function<void(bool)> done) override {
    CreateDirectoryW(giftFolder().c_str(), nullptr);  // an existing folder is fine
    const std::wstring path = giftFolder() + L"\\" + utf8ToWide(giftCacheFileName(entry));
    auto stored = std::make_shared<bool>(false);
    net::RequestOptions options;
    options.rawBody = true;
    options.maxResponseBytes = static_cast<int>(kGiftVideoMaxBytes) + 1024;
    options.onWorkerDone = [path, entry, stored](const net::Reply& r) { storeGiftVideo(r, path, entry, stored); };
    net::httpRequest(
        "GET", giftVideoPath(entry), std::string(), options,
        [stored, id = entry.id, done = std::move(done)](const net::Reply&) {
          if (roomTestLogActive()) roomTestLog("gift video " + id + (*stored ? " stored" : " refused"));
          done(*stored);
        },
        room_.alive);
  }
  // The room's chat view has no browser page to host the player: gifts wait for their deadline.
  bool chatShowsBrowser() override { return false; }
  bool startPlayer(const std::string&, const std::string&) override { return false; }
  void runInPlayer(const std::string&) override {}
  void postToUi(std::function<void()> closure) override { net::postToUi(std::move(closure)); }
  bool speakerMuted() override { return room_.speakerMuted; }
  bool arabic() override { return uiLanguage == 1; }
  std::string virtualHost() override { return "app.ivra.invalid"; }
  void showPlaybackFailed() override {
    room_.showMessage(uiLanguage == 1 ? u"تعذّر عرض فيديو الهدية" : u"Unable to display the gift video");
  }
  void showPreviewUnverified() override {
    room_.showMessage(uiLanguage == 1 ? u"تعذّر تحميل فيديو الهدية أو التحقق منه" : u"Unable to verify the gift video");
  }

 private:
  RoomWin& room_;
};

class GamesRoomPart final : public RoomFeatures {
 public:
  explicit GamesRoomPart(RoomWin& room) : room_(room), giftPort_(room) {
    if (GamesButton* b = addGamesButton(room.tabs)) {
      RoomWin* r = &room;
      std::weak_ptr<bool> alive = alive_;
      b->onClick = [this, r, alive](vcl::Ctl*) {
        r->deferCall([this, alive] {
          if (auto f = alive.lock(); f && *f) showGames();
        });
      };
      b->realizeTree();
    }
    // Test hook, only against a local test server: IVRA_GAMES_AUTO_OPEN=MS opens the games window
    // that many milliseconds after the room came up.
    wchar_t buf[16];
    const DWORD n = GetEnvironmentVariableW(L"IVRA_GAMES_AUTO_OPEN", buf, 16);
    if (n > 0 && n < 16 && net::baseIsLoopback()) {
      const int ms = std::clamp(_wtoi(buf), 0, 600000);
      std::weak_ptr<bool> alive = alive_;
      std::thread([this, alive, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        net::postToUi([this, alive] {
          if (auto f = alive.lock(); f && *f) showGames();
        });
      }).detach();
    }
  }

  ~GamesRoomPart() override {
    *alive_ = false;
    gifts_.reset();
    games_.reset();
  }

  void showGames() {
    if (room_.port().closing()) return;
    if (!games_) games_ = std::make_unique<GamesWindow>(room_);
    games_->show();
  }

  void onGamesEvent(const JsonValue& e) override {
    const std::string type = e.getString("type");
    if (type == "gamesInvite") return onInvite(e);
    if (type.rfind("games", 0) == 0 && games_) games_->refresh();
  }

  void dispatchSocialEvent(const JsonValue& event) override {
    if (event.getString("type") != "gift" && event.getString("action").rfind("gift-", 0) != 0) return;
    // Guests too: the player is made on the first gift.
    if (!gifts_) gifts_ = std::make_unique<GiftPlayer>(giftPort_, packCatalog());
    gifts_->onEvent(event);
    logPayload();
  }

  void onHousekeepingTick() override {
    if (!gifts_) return;
    gifts_->sync();
    logPayload();
  }

  // The room test log gets each gift that became ready to play (its payload) and its end.
  void logPayload() {
    if (!roomTestLogActive() || !gifts_ || gifts_->playing() == loggedPlaying_) return;
    loggedPlaying_ = gifts_->playing();
    roomTestLog(loggedPlaying_ ? "gift ready " + gifts_->payload() : std::string("gift ended"));
  }

 private:
  void onInvite(const JsonValue& e) {
    const std::string id = e.getString("matchId");
    if (id.size() != 32) return;
    const std::string from = e.getString("fromName");
    const std::u16string text = uiLanguage == 1 ? utf8ToUtf16(from) + u" يدعوك إلى لعبة. هل تنضم؟"
                                                : utf8ToUtf16(from) + u" invites you to a game. Join?";
    RoomWin* room = &room_;
    std::weak_ptr<bool> alive = alive_;
    room_.deferCall([this, room, id, text, alive] {
      auto f = alive.lock();
      if (!f || !*f || room->port().closing()) return;
      const bool accept = room->askYesNo(text);
      net::RequestOptions options;
      options.extraHeaders = gamesHeaderLines(room->session.sessionId, room->session.privateMediaAuthToken.view());
      net::httpRequest(
          "POST", "/api/v1/room/games/invite/reply",
          "{\"id\":" + jsonQuote(id) + ",\"accept\":" + (accept ? "true" : "false") + "}", options,
          [this, id, accept](const net::Reply& reply) {
            if (!accept || !reply.ok()) return;
            if (!games_) games_ = std::make_unique<GamesWindow>(room_);
            games_->pending().matchId = id;
            showGames();
          },
          alive_);
    });
  }

  RoomWin& room_;
  // Posted calls and replies that reach this part check it; the part goes before the room.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GiftRoomPort giftPort_;
  std::unique_ptr<GamesWindow> games_;
  std::unique_ptr<GiftPlayer> gifts_;
  bool loggedPlaying_ = false;
};

}  // namespace

std::unique_ptr<RoomFeatures> makeGamesRoomPart(RoomWin& room) { return std::make_unique<GamesRoomPart>(room); }

}  // namespace app
