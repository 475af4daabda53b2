#include "private_messaging/private_chat_room_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "private_messaging/crypto_engine_factory.h"
#include "private_messaging/security_confirmation.h"
#include "resources/language.h"
#include "room_chat/private_tabs.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/chat_picture_send_win32.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/picture_viewer_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/native_controls.h"
#include "toolkit/tab_set.h"
#include "webcam/cam_support.h"

namespace app {

// A scripted conversation for tests against a local test server (IVRA_PM_TEST names a JSON file):
// {"openTo": display name, "text": UTF-8, "picture": Windows path, "publicPicture": bool}; once
// the peer is in the room its tab opens, and once the context is ready the text is sent, then the
// picture through the composer's picture command on the private tab (the path stands in for the
// file dialog's choice), and, once, the same picture in the public conversation. Groups:
// "groupWith": a display name to add through the bar's add-person dialog once the tab to openTo
// exists; "acceptInvitations": group invitation notices are accepted with their button;
// "leaveGroupOn": a text whose arrival in a group tab makes the bar's "Leave group" leave it;
// "groupText" and "groupPicture" (a Windows path): sent once into the first group tab whose
// encrypted context is ready, the picture through the composer's picture command.
// "typed": the text is sent as soon as the tab is open, through the composer's send, as a user
// who does not wait for the conversation to be ready. "laterTexts": texts sent one by one in the
// first conversation once everything above was sent, each "laterSpacingMs" after the previous
// one was appended (for timing a text in an established conversation).
struct PrivateChatRoom::Automation {
  std::u16string openTo;
  std::u16string groupWith, leaveGroupOn;
  bool acceptInvitations = false, groupAsked = false, groupLeft = false;
  // Confirms the code of every established conversation ("confirmCodes": true), or of those with
  // the users named (an array of display names), as if the user had compared it.
  bool confirmCodes = false;
  std::set<std::u16string> confirmOnly;
  std::string text, groupText;
  std::u16string picture, groupPicture;
  bool groupTextSent = false, groupPictureSent = false;
  bool publicPicture = false;
  std::string key, context;
  bool opened = false, textSent = false, pictureSent = false, publicSent = false, inFlight = false;
  bool typed = false;
  std::vector<std::string> laterTexts;
  uint64_t laterSpacingMs = 0, laterAt = 0;
  size_t laterSent = 0;
  std::string laterContext;
};

bool PrivateChatRoom::findPrivatePicture(const std::string& key, vcl::Bitmap*& picture, std::string& dataUrl) {
  vcl::Bitmap* kept = pictures_.picture(key);
  if (!kept) return false;
  picture = kept;
  dataUrl = pictures_.dataUrl(key);
  return true;
}

std::unique_ptr<PrivateMlsChat> PrivateChatRoom::makeChat() {
  PrivateChatHost host;
  host.room = &room_.port();
  host.relay = &relay_;
  host.openEngine = [] { return openCryptoEngine(); };
  host.now = [] { return uint64_t(GetTickCount64()); };
  host.rejectPrivate = [this] { return room_.settings.rejectPrivate; };
  host.tabKeys = [this] {
    std::vector<std::string> keys;
    for (const auto& tab : room_.model.privateTabs) keys.push_back(tab->key);
    return keys;
  };
  host.storePicture = [this](const std::string& key, const std::string& mime, const std::string& bytes) {
    return pictures_.store(key, mime, bytes);
  };
  host.flushOutgoing = [this] {
    if (room_.chat) room_.chat->queue.flush(GetTickCount64());
  };
  host.cameraPeers = [this] { return cameraPeers ? cameraPeers() : std::set<std::string>(); };
  host.currentKey = [this] { return room_.model.currentTab; };
  host.startPrivateBlink = [this] {
    if (room_.tabStrip) room_.tabStrip->startBlink();
  };
  // Rows go to the test log as they reach the chat view, not at the next housekeeping tick.
  host.rowAdded = [this](const std::string&) { logRows(); };
  host.postPrivateState = [this] {
    if (!room_.loop.closing) room_.features.postPrivateState();
  };
  host.textLimitChanged = [this](const std::string&) {
    if (room_.chat) room_.chat->layoutComposer();
  };
  // Teardown: the conversation's picture viewers go first, its received pictures once no row
  // uses them (the room cuts the rows and shows what remains itself).
  host.hidePictureViewers = [this](const std::string& key) { hidePictureViewers(room_, key); };
  host.conversationCut = [this](const std::string&, bool) { releaseUnusedPictures(); };
  // Camera keys: their ciphers are made on a worker thread and installed on the UI thread.
  host.deriveCameraCrypto = [](std::vector<uint8_t> key,
                               std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done) {
    const int64_t started = steadyMs();
    makeCameraCryptoAsync(
        std::move(key), [](std::function<void()> f) { net::postToUi(std::move(f)); },
        [started, done](std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
          camLog("camera key: received key's cipher made in " + std::to_string(steadyMs() - started) + " ms");
          done(std::move(cipher));
        });
  };
  roomTestLog("pm encrypted transport");
  return std::make_unique<PrivateMlsChat>(std::move(host));
}

PrivateChatRoom::PrivateChatRoom(RoomWin& room) : room_(room) {
  // The private-media part of this window makes the one facade (and its session); this part
  // completes it with the encrypted chat, the tab strip and the picture cache.
  for (size_t i = 0; i < room_.features.size() && !part_; ++i)
    part_ = dynamic_cast<PrivateMediaRoomPart*>(room_.features.part(i));
  if (part_) {
    part_->completeHost = [this](PrivateMediaHost& host) {
      host.selectConversation = [this](std::string_view key) {
        if (room_.tabStrip) room_.tabStrip->select(std::string(key));
      };
      host.startPrivateBlink = [this] {
        if (room_.tabStrip) room_.tabStrip->startBlink();
      };
      host.releaseUnusedPictures = [this] { releaseUnusedPictures(); };
      host.addEncryptionNotice = [this](std::string_view key) {
        if (PrivateTab* tab = room_.model.findPrivateTab(key)) addEncryptionNotice(*tab, room_.model.timeText(""));
      };
      host.makeChat = [this] { return makeChat(); };
    };
    part_->mediaMade = [this](PrivateMedia& media) {
      media.codeConfirmed = [this](std::string_view key) {
        const std::string k(key);
        PrivateMlsChat* c = chat();
        return c && keyTrust(settings.confirmedPrivateKeys, peerOf(k), c->peerPublicKey(k)) == KeyTrust::Confirmed;
      };
      media.securityCodeDialog = [this](std::string_view key) {
        confirmSecurityCode(std::string(key));
        return true;
      };
    };
  }
  encrypted_.owner = this;
  if (room_.pictures) {
    room_.pictures->encryptedCanSend = [this](const std::string& key) {
      PrivateMedia* m = media();
      return m && m->canSend(key);
    };
    room_.pictures->encryptedSend = [this](const std::string& key, std::string bytes, std::string mime,
                                           std::function<void(bool)> done) {
      PrivateMedia* m = media();
      if (!m) {
        secureWipe(bytes);
        if (done) done(false);
        return;
      }
      m->sendImage(key, std::move(bytes), std::move(mime), std::move(done));
    };
  }

  if (room_.tabStrip) {
    room_.tabStrip->onUserClosed = [this](const std::string& key, bool reachable) {
      room_.features.onConversationClosed(key, reachable);
      releaseUnusedPictures();
    };
  }
  if (room_.chat) {
    // Without encrypted transport a group text is relayed by the server in the clear (the bar says
    // so); direct texts still wait for an encrypted conversation.
    room_.chat->queue.host().postGroupPlain = [this](uint64_t seq, const std::string& body) {
      net::postJson(
          kGroupMessagePath, body,
          [this, seq](const net::Reply& reply) {
            const RoomPostOutcome outcome = roomPostOutcome(reply, room_.loop.closing);
            if (outcome == RoomPostOutcome::Reconnect) room_.reconnectNow();
            if (outcome == RoomPostOutcome::Ok) {
              room_.pollState();
              if (PrivateMedia* m = media()) m->poll();
            }
            if (room_.chat) room_.chat->queue.onPlainReply(seq, outcome, reply.errorCode(), GetTickCount64());
          },
          room_.alive);
    };
  }
  if (room_.tabs) {
    room_.tabs->onDblClick = [this](vcl::Ctl*) {
      if (!room_.model.currentTab.empty()) confirmSecurityCode(room_.model.currentTab);
    };
  }
  wchar_t path[1024];
  const DWORD n = GetEnvironmentVariableW(L"IVRA_PM_TEST", path, 1024);
  if (n > 0 && n < 1024 && isLocalTestServer(settings.apiBaseUrl)) {
    JsonValue script;
    if (parseJson(readFile(std::wstring(path, n)), script) && script.isObject()) {
      automation_ = std::make_unique<Automation>();
      automation_->openTo = utf8ToUtf16(script.getString("openTo"));
      automation_->text = script.getString("text");
      automation_->picture = utf8ToUtf16(script.getString("picture"));
      automation_->publicPicture = script.getBool("publicPicture");
      automation_->groupWith = utf8ToUtf16(script.getString("groupWith"));
      automation_->leaveGroupOn = utf8ToUtf16(script.getString("leaveGroupOn"));
      automation_->acceptInvitations = script.getBool("acceptInvitations");
      automation_->confirmCodes = script.getBool("confirmCodes");
      if (const JsonValue* only = script.find("confirmCodes"); only && only->isArray()) {
        automation_->confirmCodes = true;
        for (const JsonValue& name : only->items())
          if (name.isString()) automation_->confirmOnly.insert(utf8ToUtf16(name.text()));
      }
      automation_->groupText = script.getString("groupText");
      automation_->groupPicture = utf8ToUtf16(script.getString("groupPicture"));
      automation_->typed = script.getBool("typed");
      if (const JsonValue* later = script.find("laterTexts"); later && later->isArray())
        for (const JsonValue& t : later->items())
          if (t.isString()) automation_->laterTexts.push_back(std::string(t.text()));
      if (const JsonValue* spacing = script.find("laterSpacingMs"); spacing && spacing->isNumber() &&
                                                                     spacing->number() >= 0 && spacing->number() <= 60000)
        automation_->laterSpacingMs = static_cast<uint64_t>(spacing->number());
    }
  }
}

PrivateChatRoom::~PrivateChatRoom() {
  *alive_ = false;
  if (room_.tabStrip) room_.tabStrip->onUserClosed = nullptr;
  if (room_.tabs) room_.tabs->onDblClick = nullptr;
  if (room_.pictures) {
    room_.pictures->encryptedCanSend = nullptr;
    room_.pictures->encryptedSend = nullptr;
    room_.pictures->testChoice.clear();
  }
  if (queueEncrypted_ && room_.chat) room_.chat->queue.setEncrypted(nullptr);
  if (room_.chat) room_.chat->queue.host().postGroupPlain = nullptr;
  if (part_) {
    part_->completeHost = nullptr;
    part_->mediaMade = nullptr;
  }
}

bool PrivateChatRoom::showSecurityCode(const std::string& conversationKey) {
  PrivateMedia* m = media();
  return m && m->showSecurityCode(conversationKey);
}

void PrivateChatRoom::releaseUnusedPictures() {
  pictures_.releaseUnused([this](const std::string& pictureKey) {
    for (const auto& tab : room_.model.privateTabs)
      for (const ChatMsg& row : tab->rows)
        if (row.pictureKey == pictureKey) return true;
    return false;
  });
}

void PrivateChatRoom::onHousekeepingTick() {
  PrivateMedia* m = media();
  if (room_.loop.closing || !m) return;
  // Private texts of the composer go encrypted once the server runs encrypted transport.
  if (!queueEncrypted_ && m->session().encryptedTransport() && room_.chat) {
    room_.chat->queue.setEncrypted(&encrypted_);
    queueEncrypted_ = true;
  }
  if (PrivateMlsChat* c = chat()) {
    if (!registeredLogged_ && c->registered()) {
      registeredLogged_ = true;
      roomTestLog("pm registered");
    }
    checkEstablished();
  }
  logRows();
  runAutomation();
}

std::string PrivateChatRoom::peerOf(const std::string& key) const {
  const RoomUser* user = room_.model.findUser(key);
  for (const auto& tab : room_.model.privateTabs)
    if (tab->key == key)
      return confirmationPeer(user ? user->privateRejoinKey : tab->privateRejoinKey,
                              user ? user->displayName : tab->displayName);
  return user ? confirmationPeer(user->privateRejoinKey, user->displayName) : std::string();
}

// Every established conversation, also those of a camera without a tab.
void PrivateChatRoom::checkEstablished() {
  for (const std::string& key : chat()->conversationKeys()) {
    const PrivateTab* tab = room_.model.findPrivateTab(key);
    const std::string code = chat()->securityCode(key);
    if (code.empty()) continue;
    const std::string id = chat()->contextId(key);
    if (!checkedContexts_.insert(id).second) continue;
    const std::string peer = peerOf(key), publicKey = chat()->peerPublicKey(key);
    const KeyTrust trust = keyTrust(settings.confirmedPrivateKeys, peer, publicKey);
    roomTestLog("pm established " + key + " " + code + " " +
                (trust == KeyTrust::Confirmed ? "confirmed"
                 : trust == KeyTrust::Changed ? "changed"
                                              : "unconfirmed"));
    if (trust == KeyTrust::Changed && tab)
      room_.port().addNotice(key, changedKeyWarning(tab->displayName), NoticeStyle::Information, ChatKind::WarningUser);
    const RoomUser* user = room_.model.findUser(key);
    const bool confirming = automation_ && automation_->confirmCodes &&
                            (automation_->confirmOnly.empty() ||
                             (user && automation_->confirmOnly.count(user->displayName)));
    if (trust == KeyTrust::Unconfirmed && confirming && confirmKey(settings.confirmedPrivateKeys, peer, publicKey)) {
      room_.settings.confirmedPrivateKeys = settings.confirmedPrivateKeys;
      roomTestLog("pm confirmed " + key);
    }
  }
}

void PrivateChatRoom::confirmSecurityCode(const std::string& key) {
  const std::string code = chat() ? chat()->securityCode(key) : std::string();
  if (code.empty() || room_.loop.closing) return;
  const std::string peer = peerOf(key), publicKey = chat()->peerPublicKey(key);
  std::weak_ptr<bool> alive = alive_;
  const bool yes = room_.askYesNo(securityCodeQuestion(code), securityCodeCaption());
  // The box ran a message loop: the window or this conversation may have gone meanwhile.
  if (alive.expired() || !*alive.lock() || !yes || !chat() || chat()->peerPublicKey(key) != publicKey) return;
  if (confirmKey(settings.confirmedPrivateKeys, peer, publicKey)) {
    room_.settings.confirmedPrivateKeys = settings.confirmedPrivateKeys;
    saveSettings();
    roomTestLog("pm confirmed " + key);
  }
}

void PrivateChatRoom::sendText(const std::string& key, std::string text) {
  std::weak_ptr<bool> alive = alive_;
  PrivateMedia* m = media();
  if (!m) return;
  m->sendText(key, std::move(text), std::string(), false, [alive, key](bool ok) {
    if (auto live = alive.lock(); !live || !*live) return;
    roomTestLog("pm sent text " + key + (ok ? " ok" : " failed"));
  });
}

void PrivateChatRoom::logRows() {
  if (!roomTestLogActive()) return;
  for (const auto& tab : room_.model.privateTabs) {
    size_t& logged = loggedRows_[tab->key];
    if (logged > tab->rows.size()) logged = tab->rows.size();
    for (; logged < tab->rows.size(); ++logged) {
      const ChatMsg& row = tab->rows[logged];
      if (row.encryptionNotice) continue;
      std::string line = "pm row " + tab->key + (row.own ? " own " : " peer ");
      if (row.kind == ChatKind::Picture)
        line += "picture " + std::to_string(row.picture ? row.picture->width : 0) + "x" +
                std::to_string(row.picture ? row.picture->height : 0);
      else
        line += "text " + utf16ToUtf8(row.body);
      roomTestLog(line);
    }
  }
}

void PrivateChatRoom::runGroupAutomation(Automation& a) {
  if (a.acceptInvitations && !room_.notices.empty() && room_.notices.front().tag.starts_with("invite:")) {
    roomTestLog("group invitation accepted");
    room_.closeNotice(true);
  }
  if (!a.leaveGroupOn.empty() && !a.groupLeft && part_ && room_.tabStrip) {
    for (const auto& tab : room_.model.privateTabs) {
      if (!tab->key.starts_with("group:")) continue;
      const bool arrived = std::any_of(tab->rows.begin(), tab->rows.end(), [&](const ChatMsg& row) {
        return row.body.find(a.leaveGroupOn) != std::u16string::npos;
      });
      if (!arrived) continue;
      a.groupLeft = true;
      const std::string key = tab->key;
      room_.tabStrip->select(key);
      if (vcl::GlossyBtn* leave = part_->bar().leaveButton(); leave && leave->isShowing() && leave->onClick)
        leave->onClick(leave);
      roomTestLog("group left " + key);
      return;
    }
  }
  if (a.groupWith.empty() || a.groupAsked || !part_ || a.key.empty() || !room_.tabStrip) return;
  const bool present = std::any_of(room_.model.users.begin(), room_.model.users.end(),
                                   [&](const RoomUser& u) { return u.displayName == a.groupWith; });
  if (!present) return;
  a.groupAsked = true;
  room_.tabStrip->select(a.key);
  part_->bar().testPick = a.groupWith;
  part_->bar().showAddPersonDialog();
}

// The group's text, then its picture, into the first group tab that can send encrypted.
bool PrivateChatRoom::runGroupSend(Automation& a) {
  if ((a.groupText.empty() || a.groupTextSent) && (a.groupPicture.empty() || a.groupPictureSent)) return false;
  std::string key;
  for (const auto& tab : room_.model.privateTabs)
    if (tab->key.starts_with("group:") && chat() && chat()->canSend(tab->key)) key = tab->key;
  if (key.empty()) return false;
  std::weak_ptr<bool> alive = alive_;
  Automation* self = &a;
  if (!a.groupText.empty() && !a.groupTextSent) {
    a.groupTextSent = a.inFlight = true;
    chat()->sendText(key, a.groupText, std::string(), false, [alive, self, key](bool ok) {
      roomTestLog("pm sent text " + key + (ok ? " ok" : " failed"));
      if (auto live = alive.lock(); live && *live) self->inFlight = false;
    });
    return true;
  }
  if (room_.pictures && room_.tabStrip) {
    a.groupPictureSent = true;
    room_.tabStrip->select(key);
    room_.pictures->testChoice = a.groupPicture;
    sendChatPicture(room_);
  }
  return true;
}

void PrivateChatRoom::runAutomation() {
  Automation* a = automation_.get();
  if (!a || a->inFlight) return;
  runGroupAutomation(*a);
  if (runGroupSend(*a)) return;
  // The peer's tab, also after it was re-bound to the peer's new session.
  a->key.clear();
  for (const auto& tab : room_.model.privateTabs)
    if (tab->displayName == a->openTo) a->key = tab->key;
  if (a->key.empty()) {
    if (a->opened) return;
    for (const RoomUser& user : room_.model.users) {
      if (user.displayName != a->openTo || user.id == room_.session.sessionId) continue;
      a->opened = true;
      if (room_.tabStrip) room_.tabStrip->startPrivateChat(user);
      break;
    }
    return;
  }
  runGroupAutomation(*a);
  if (a->typed) {
    if (a->textSent || !room_.chat || !room_.tabStrip) return;
    a->textSent = true;
    room_.tabStrip->select(a->key);
    room_.chat->queue.send(utf8ToUtf16(a->text), a->key, SendStyle{}, true, GetTickCount64());
    return;
  }
  if (!chat() || !chat()->canSend(a->key)) return;
  // Each new context of the conversation (a restarted peer makes one) gets the text and the picture.
  const std::string context = chat()->contextId(a->key);
  if (context != a->context) {
    a->context = context;
    a->textSent = a->pictureSent = false;
  }
  std::weak_ptr<bool> alive = alive_;
  auto done = [alive, a](bool) {
    if (auto live = alive.lock(); live && *live) a->inFlight = false;
  };
  if (!a->textSent && !a->text.empty()) {
    a->textSent = a->inFlight = true;
    chat()->sendText(a->key, a->text, std::string(), false, [done, key = a->key](bool ok) {
      roomTestLog("pm sent text " + key + (ok ? " ok" : " failed"));
      done(ok);
    });
  } else if (!a->pictureSent && !a->picture.empty() && room_.pictures && room_.tabStrip) {
    a->pictureSent = true;
    room_.tabStrip->select(a->key);
    room_.pictures->testChoice = a->picture;
    sendChatPicture(room_);
  } else if (a->pictureSent && a->publicPicture && !a->publicSent && room_.pictures && room_.tabStrip) {
    a->publicSent = true;
    room_.tabStrip->select(std::string());
    room_.pictures->testChoice = a->picture;
    sendChatPicture(room_);
  } else if (a->laterSent < a->laterTexts.size() && (a->laterContext.empty() || a->laterContext == context) &&
             GetTickCount64() >= a->laterAt) {
    a->laterContext = context;
    a->inFlight = true;
    const size_t i = a->laterSent++;
    chat()->sendText(a->key, a->laterTexts[i], std::string(), false, [done, alive, a, i, key = a->key](bool ok) {
      roomTestLog("pm sent later text " + std::to_string(i) + " " + key + (ok ? " ok" : " failed"));
      if (auto live = alive.lock(); live && *live) a->laterAt = GetTickCount64() + a->laterSpacingMs;
      done(ok);
    });
  }
}

}  // namespace app
