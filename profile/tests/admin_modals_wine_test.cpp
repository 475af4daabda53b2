// Under Wine against the stand-in: the room is left while each kind of modal of the management
// window, the account editor and the album upload is open (a question, a message, the colour
// chooser, the editor and a message over it, the file dialog and the caption box). The modal
// closes, nothing it would have done is sent, and the room closes once the loop has returned.
// Then the account editor opened from the room's user menu, for an account the actor may and may
// not manage, and by an actor without the right.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "login/login_protocol.h"
#include "profile/album_upload_win32.h"
#include "profile/profile_room_part_win32.h"
#include "resources/language.h"
#include "room_admin/manage_controller.h"
#include "room_admin/manage_room_part_win32.h"
#include "room_admin/manage_window_win32.h"
#include "room_window/room_dialogs_win32.h"
#include "room_window/room_win32.h"
#include "room_window/tests/room_wine_support.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;
using vcltest::pumpFor;

BOOL CALLBACK collectSystemDialog(HWND w, LPARAM found) {
  wchar_t cls[8] = {};
  if (IsWindowVisible(w) && GetClassNameW(w, cls, 8) && std::wstring(cls) == L"#32770")
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(w);
  return TRUE;
}

// The system dialogs (message boxes, file and colour dialogs) open in this thread.
std::vector<HWND> systemDialogs() {
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), collectSystemDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

vcl::Form* modalNamed(const std::string& resource) {
  for (vcl::Form* f : vcl::modalStack())
    if (f->resourceName == resource && f->modalRunning) return f;
  return nullptr;
}

// Runs fn once the condition holds (checked every 20 ms, from whatever loop runs, 8 s at most;
// then, when it was required, every modal ends so that the test does not hang).
void when(std::function<bool()> ready, std::function<void()> fn, int tries = 400, bool required = true) {
  after(20, [=] {
    if (ready()) return fn();
    if (tries > 0) return when(ready, fn, tries - 1, required);
    if (!required) return;
    ADD_FAILURE() << "the modal never opened";
    for (vcl::Form* f : vcl::modalStack()) f->endModal(0);
    for (HWND d : systemDialogs()) PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
}

// While the watch lives, an editor that must not open is ended as a failure.
std::shared_ptr<bool> refuseEditor() {
  auto watching = std::make_shared<bool>(true);
  when([watching] { return *watching && modalNamed("TFRMADDUSER") != nullptr; },
       [] {
         ADD_FAILURE() << "the account editor opened";
         modalNamed("TFRMADDUSER")->endModal(0);
       },
       300, false);
  return watching;
}

// Every message box the room shows is read and closed.
struct Alert {
  HWND owner;
  std::u16string text;
};
std::vector<Alert> alerts;
bool collectAlerts = false;
void CALLBACK closeAlerts(HWND, UINT, UINT_PTR, DWORD) {
  if (!collectAlerts) return;
  for (vcl::Form* f : std::vector<vcl::Form*>(vcl::modalStack()))
    if (f->resourceName == "TFRMALERT" && f->modalRunning) {
      vcl::Edit* memo = f->findEdit("mmoMsg");
      alerts.push_back({f->modalOwner, memo ? memo->text() : u""});
      f->endModal(1);
    }
}

struct Entered {
  app::RoomWin* room = nullptr;
  int closed = 0;
};

int posts(const std::string& path) {
  const JsonValue r = devserver::requestsFor(path);
  return r.isArray() ? int(r.items().size()) : -1;
}

struct AdminModalsTest : ::testing::Test {
  static void SetUpTestSuite() {
    room_test::startTestProgram();
    app::registerRoomFeature(
        [](app::RoomWin& r) -> std::unique_ptr<app::RoomFeatures> { return std::make_unique<app::ManageRoomPart>(r); });
    app::registerRoomFeature([](app::RoomWin& r) { return app::makeProfileRoomPart(r); });
    app::registerRoomFeature([](app::RoomWin& r) { return app::makeRoomDialogsFeature(r); });
  }
  void SetUp() override {
    if (devserver::port("HTTP") == 0) GTEST_SKIP() << "no stand-in server";
    app::uiLanguage = 0;
    room_test::resetTestSettings();
    devserver::reset();
    alerts.clear();
    alertTimer = SetTimer(nullptr, 0, 30, closeAlerts);
  }
  void TearDown() override {
    collectAlerts = false;
    for (Entered& e : entered)
      if (e.closed == 0 && e.room) e.room->leave();
    pumpFor(3000, [&] {
      for (Entered& e : entered)
        if (e.closed == 0) return false;
      return true;
    });
    KillTimer(nullptr, alertTimer);
    _wputenv(L"IVRA_ALBUM_TEST_FILE=");
    devserver::call("POST", "/__control/login", R"({"reset":true})");
    pumpFor(50);
  }

  // A room window of members-club for a registered name (rami is its master); it lives in the
  // fixture until the test's end, and its pointer only while it is open (closed == 0).
  Entered& enter(const std::string& name, const std::string& namePass, const std::string& clientId) {
    Entered& e = entered.emplace_back();
    app::settings.clientId = clientId;
    e.room = app::enterRoom(room_test::loginThroughClient("members-club", name, u"Members Club",
                                                          app::LoginMode::Registered, "club-pass", namePass),
                            [&e] { ++e.closed; });
    EXPECT_NE(e.room, nullptr);
    if (e.room) {
      EXPECT_TRUE(pumpFor(10000, [&] { return e.room->model.haveSnapshot; }));
    }
    return e;
  }
  Entered& enterRami() { return enter("rami", "rami-pass", "0123456789abcdef0123456789ab0001"); }

  app::ManageWindow* openManagement(Entered& e) {
    e.room->features.openManagement();
    EXPECT_TRUE(pumpFor(10000, [&] { return app::findManageWindow(e.room->port()) != nullptr; }));
    return app::findManageWindow(e.room->port());
  }

  // The room is left from inside the modal. When the call that opened it returns (waited is
  // false: it returns with the modal), the room window still lives, marked closing: the leave
  // waited for the modal. The room then closes, and no modal of it is left open.
  void leaveWhenOpen(Entered& e, std::function<bool()> open, const std::function<void()>& openIt, const char* what,
                     bool waited = false) {
    bool leftInside = false;
    when(open, [&] {
      leftInside = true;
      e.room->leave();
    });
    openIt();
    EXPECT_TRUE(leftInside) << what;
    if (!waited) {
      EXPECT_EQ(e.closed, 0) << what << ": the room was destroyed inside the modal";
      if (e.closed == 0) {
        EXPECT_TRUE(e.room->loop.closing) << what;
      }
    }
    EXPECT_TRUE(pumpFor(5000, [&] { return e.closed == 1; })) << what;
    pumpFor(100);
    EXPECT_TRUE(vcl::modalStack().empty()) << what;
    EXPECT_TRUE(systemDialogs().empty()) << what;
  }

  // A room account added by the room's master through the client, as its editor would.
  bool addAccount(const Entered& by, const std::string& name, const std::string& password, int roleCode) {
    bool done = false, added = false;
    net::postJson(app::kManageAccountsPath,
                  app::jsonObject({{"sessionId", by.room->session.sessionId},
                                   {"action", "add"},
                                   {"username", name},
                                   {"password", password},
                                   {"flags", ""}},
                                  {{"roleCode", roleCode}}),
                  [&](const net::Reply& r) {
                    done = true;
                    added = r.ok();
                  });
    return pumpFor(5000, [&] { return done; }) && added;
  }

  UINT_PTR alertTimer = 0;
  std::deque<Entered> entered;
};

TEST_F(AdminModalsTest, LeavingTheRoomDuringAManagementQuestionSendsNothing) {
  // Each question's action would go out once the question is answered: none may.
  struct Case {
    const char* what;
    const char* path;
    std::function<vcl::MenuItem*(app::ManageWindow&)> menuItem;  // the login history's menu, or none
  } cases[] = {
      {"the delete question", app::kManageAccountsPath, nullptr},
      {"the clear-history question", app::kManageLogsPath,
       [](app::ManageWindow& w) {
         w.selectPage(4);
         vcl::PopupMenu* menu = w.form().findPopupMenu("PPLog");
         return menu ? vcl::findMenuItem(menu->items, "Clear1") : nullptr;
       }},
  };
  for (const Case& c : cases) {
    Entered& e = enterRami();
    ASSERT_TRUE(e.room) << c.what;
    std::function<void()> ask;
    app::ManageWindow* w = nullptr;
    if (!c.menuItem) {
      ASSERT_TRUE(addAccount(e, "Leila", "leila-pass", 1));  // an account to delete
      w = openManagement(e);
      ASSERT_TRUE(w);
      w->selectPage(1);
      ASSERT_TRUE(pumpFor(5000, [&] {
        w->controller().reload();
        pumpFor(200);
        for (const auto& a : w->controller().accounts())
          if (a.username == "Leila") return true;
        return false;
      }));
      vcl::ListView* members = w->form().findListView("lvMembers");
      for (size_t row = 0; row < w->rowToAccount.size(); ++row)
        if (w->controller().accounts()[size_t(w->rowToAccount[row])].username == "Leila") members->selectItem(int(row));
      pumpFor(50);
      vcl::Ctl* del = w->form().findByName("btnDelete");
      ASSERT_TRUE(del && del->Enabled);
      ask = [del] { del->onClick(del); };
    } else {
      w = openManagement(e);
      ASSERT_TRUE(w);
      vcl::MenuItem* item = c.menuItem(*w);
      ASSERT_TRUE(item && item->onClick) << c.what;
      ask = [item] { item->onClick(item); };
    }
    const int before = posts(c.path);
    leaveWhenOpen(
        e, [] { return modalNamed("TFRMALERT") != nullptr; }, ask, c.what);
    EXPECT_EQ(posts(c.path), before) << c.what;  // no action went out
  }
}

TEST_F(AdminModalsTest, LeavingTheRoomDuringEachKindOfManagementModal) {
  struct Case {
    const char* what;
    std::function<bool()> open;
    std::function<void(app::ManageWindow&)> openIt;
  } cases[] = {
      {"a message (an empty title refused)", [] { return modalNamed("TFRMALERT") != nullptr; },
       [](app::ManageWindow& w) {
         w.selectPage(2);
         w.form().findEdit("txtRoomTitle")->setText(u"");
         vcl::Ctl* apply = w.form().findByName("btnApplyS");
         apply->onClick(apply);
       }},
      {"the colour chooser", [] { return !systemDialogs().empty(); },
       [](app::ManageWindow& w) {
         w.selectPage(2);
         w.pickPaletteColour(0);
       }},
      {"the account editor", [] { return modalNamed("TFRMADDUSER") != nullptr; },
       [](app::ManageWindow& w) {
         w.selectPage(1);
         vcl::Ctl* add = w.form().findByName("btnAdd");
         add->onClick(add);
       }},
      {"a message over the account editor",
       [] { return modalNamed("TFRMADDUSER") != nullptr && modalNamed("TFRMALERT") != nullptr; },
       [](app::ManageWindow& w) {
         w.selectPage(1);
         // The editor refuses an empty name with a message of its own.
         when([] { return modalNamed("TFRMADDUSER") != nullptr; },
              [] {
                vcl::GlossyBtn* ok = modalNamed("TFRMADDUSER")->findGlossyBtn("btnOK");
                ok->onClick(ok);
              });
         vcl::Ctl* add = w.form().findByName("btnAdd");
         add->onClick(add);
       }},
  };
  for (const Case& c : cases) {
    Entered& e = enterRami();
    ASSERT_TRUE(e.room) << c.what;
    app::ManageWindow* w = openManagement(e);
    ASSERT_TRUE(w) << c.what;
    const int before = posts(app::kManageAccountsPath) + posts("/api/v1/room/settings");
    leaveWhenOpen(
        e, c.open, [&] { c.openIt(*w); }, c.what);
    EXPECT_EQ(posts(app::kManageAccountsPath) + posts("/api/v1/room/settings"), before) << c.what;
  }
}

TEST_F(AdminModalsTest, LeavingTheRoomDuringTheAlbumsFileDialogAndCaptionBox) {
  // A picture for the caption case, loaded when the dialog shows (test runs against a local server).
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  const std::wstring png = std::wstring(dir) + L"ivra-album-modal.png";
  {
    vcl::Bitmap* picture = vcl::getPackBitmap("MEMBER_ROW");
    ASSERT_TRUE(picture);
    ASSERT_TRUE(vcl::saveBitmapPng(picture->handle, std::u16string(png.begin(), png.end())));
  }
  struct Case {
    const char* what;
    bool withFile;
    std::function<bool()> open;
    const char* button;
  } cases[] = {
      {"the file dialog", false, [] { return !systemDialogs().empty(); }, "btnBrowse"},
      {"the caption box", true,
       [] { return modalNamed("TFRMMYALBUM") != nullptr && modalNamed("TFRMALERT") != nullptr; }, "btnCancel"},
  };
  for (const Case& c : cases) {
    _wputenv((L"IVRA_ALBUM_TEST_FILE=" + (c.withFile ? png : std::wstring())).c_str());
    Entered& e = enterRami();
    ASSERT_TRUE(e.room) << c.what;
    const int before = posts("/api/v1/room/profile/photo");
    bool uploaded = true;
    leaveWhenOpen(
        e, c.open,
        [&] {
          when([] { return modalNamed("TFRMMYALBUM") != nullptr; },
               [&] {
                 vcl::GlossyBtn* b = modalNamed("TFRMMYALBUM")->findGlossyBtn(c.button);
                 ASSERT_TRUE(b && b->Enabled) << c.what;
                 b->onClick(b);
               });
          uploaded = app::showMyAlbum(*e.room, nullptr);
        },
        c.what);
    EXPECT_FALSE(uploaded) << c.what;
    EXPECT_EQ(posts("/api/v1/room/profile/photo"), before) << c.what;
  }
  DeleteFileW(png.c_str());
}

// ---- The account editor from the room ----

TEST_F(AdminModalsTest, TheAccountEditorFromTheRoomForAccountsTheActorMayAndMayNotManage) {
  collectAlerts = true;
  Entered& rami = enterRami();
  ASSERT_TRUE(rami.room);
  // nour gets an administrator's account from rami (its letters do not include managing
  // accounts), then comes into the room with it.
  ASSERT_TRUE(addAccount(rami, "nour", "nour-pass", 2));
  Entered& nour = enter("nour", "nour-pass", "0123456789abcdef0123456789ab0002");
  ASSERT_TRUE(nour.room);
  const std::string nourId = nour.room->session.sessionId;
  ASSERT_TRUE(pumpFor(8000, [&] { return rami.room->model.findUser(nourId) != nullptr; }));

  // The user menu offers the entry on another user for a ranked actor.
  rami.room->model.selectedUserId = nourId;
  vcl::PopupMenu* menu = rami.room->form->findPopupMenu("ULMenu");
  ASSERT_TRUE(menu && menu->onPopup);
  menu->onPopup();
  vcl::MenuItem* item = vcl::findMenuItem(menu->items, "IvraEditAccount");
  ASSERT_TRUE(item && item->onClick);
  EXPECT_TRUE(item->Visible);
  EXPECT_EQ(item->caption, u"Edit account");

  // An account the actor may manage: the editor edits it, and a machine lock for the typed name
  // sends the selected user's session with it.
  bool editorSeen = false;
  std::u16string title, name;
  when([] { return modalNamed("TFRMADDUSER") != nullptr; },
       [&] {
         vcl::Form& f = *modalNamed("TFRMADDUSER");
         editorSeen = true;
         title = f.findLabel("lblTitle")->Caption;
         name = f.findEdit("txtName")->text();
         f.findCheckBox("chkLK")->setChecked(true, true);
         vcl::GlossyBtn* ok = f.findGlossyBtn("btnOK");
         ok->onClick(ok);
       });
  item->onClick(item);  // the menu's choice runs after the menu has closed
  ASSERT_TRUE(pumpFor(8000, [&] { return editorSeen && modalNamed("TFRMADDUSER") == nullptr; }));
  EXPECT_EQ(name, u"nour");
  EXPECT_EQ(title, u"Edit Account");
  const JsonValue sent = devserver::requestsFor(app::kManageAccountsPath);
  ASSERT_TRUE(sent.isArray() && !sent.items().empty());
  JsonValue body;
  ASSERT_TRUE(app::parseJson(sent.items().back().getString("body"), body));
  EXPECT_EQ(body.getString("action"), "edit");
  EXPECT_EQ(body.getString("targetSessionId"), nourId);
  EXPECT_TRUE(body.getBool("machineLock"));
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : app::utf16ToUtf8(alerts.back().text));

  // A protected account (the room's "Master"): the room's notice, no editor.
  room_test::control(
      "/__control/login",
      R"({"accounts":[{"roomKey":"members-club","username":"Master","namePassword":"master-pass","role":"master"}]})");
  Entered& master = enter("Master", "master-pass", "0123456789abcdef0123456789ab0003");
  ASSERT_TRUE(master.room);
  const std::string masterId = master.room->session.sessionId;
  ASSERT_TRUE(pumpFor(8000, [&] { return rami.room->model.findUser(masterId) != nullptr; }));
  rami.room->model.selectedUserId = masterId;
  alerts.clear();
  std::shared_ptr<bool> noEditor = refuseEditor();
  rami.room->features.openAccountEditor(0);
  ASSERT_TRUE(pumpFor(8000, [&] { return !alerts.empty(); }));
  pumpFor(300);
  *noEditor = false;
  EXPECT_EQ(alerts.back().text, app::errorText("master-account-protected"));
  EXPECT_EQ(alerts.back().owner, rami.room->form->hwnd);

  // An actor without the right to manage accounts (an administrator): the room's notice.
  nour.room->model.selectedUserId = rami.room->session.sessionId;
  alerts.clear();
  noEditor = refuseEditor();
  nour.room->features.openAccountEditor(0);
  ASSERT_TRUE(pumpFor(8000, [&] { return !alerts.empty(); }));
  pumpFor(300);
  *noEditor = false;
  EXPECT_EQ(alerts.back().text, app::errorText("account-management-not-allowed"));
  EXPECT_EQ(alerts.back().owner, nour.room->form->hwnd);

  // Leaving the room while the editor from the room is open closes it and sends nothing.
  rami.room->model.selectedUserId = nourId;
  const int before = posts(app::kManageAccountsPath);
  leaveWhenOpen(
      rami, [] { return modalNamed("TFRMADDUSER") != nullptr; },
      [&] {
        rami.room->features.openAccountEditor(0);
        pumpFor(8000, [&] { return rami.closed == 1; });
      },
      "the editor from the room", true);
  EXPECT_EQ(posts(app::kManageAccountsPath), before);
}

}  // namespace
