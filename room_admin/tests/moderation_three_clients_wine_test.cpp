// Three room windows under Wine, each with its own session and long-poll on the stand-in: the
// master rami warns, broadcasts, mutes, bans and kicks through the client's dialogs and commands,
// and the other two see what they are meant to: the warning pops up at its target alone, the
// broadcast at everyone, a saved design preset recolours every window, the muted one gets the glyphs and its countdown,
// the banned and the kicked one are ended with their text; the ban is in the ban list, and an unban lets the user in
// again. Prints how long a ban and a mute take from the moderator's confirm to the target's window
// (BENCH lines; the goal is 200 ms).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "login/login_protocol.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_admin/manage_room_part_win32.h"
#include "room_admin/moderation_win32.h"
#include "room_admin/room_settings_page.h"
#include "room_window/room_dialogs_win32.h"
#include "room_window/room_win32.h"
#include "room_window/tests/room_wine_support.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;
using vcltest::pumpFor;

struct Alert {
  HWND owner;
  std::u16string text;
};

// Every message box any window opens is read and closed (one thread runs all three windows).
std::vector<Alert> alerts;
UINT_PTR alertTimer = 0;

void CALLBACK closeAlerts(HWND, UINT, UINT_PTR, DWORD) {
  for (vcl::Form* f : std::vector<vcl::Form*>(vcl::modalStack()))
    if (f->resourceName == "TFRMALERT" && f->modalRunning) {
      vcl::Edit* memo = f->findEdit("mmoMsg");
      alerts.push_back({f->modalOwner, memo ? memo->text() : u""});
      f->endModal(1);
    }
}

// Runs fn on the named modal form once it is up (five seconds at most, then every modal ends).
void onModal(const std::string& resource, std::function<void(vcl::Form&)> fn, int tries = 100) {
  after(20, [=] {
    for (vcl::Form* f : vcl::modalStack())
      if (f->resourceName == resource) return fn(*f);
    if (tries > 0) return onModal(resource, fn, tries - 1);
    ADD_FAILURE() << resource << " never opened";
    for (vcl::Form* m : vcl::modalStack()) m->endModal(0);
  });
}

void click(vcl::Form& f, const char* name) {
  vcl::Ctl* c = f.findByName(name);
  ASSERT_TRUE(c && c->onClick) << name;
  c->onClick(c);
}

struct Client {
  std::string name, clientId;
  app::RoomWin* room = nullptr;  // null once the window is gone
  HWND window = nullptr;
  int closed = 0;
  bool alertedWith(const std::u16string& part) const {
    for (const Alert& a : alerts)
      if (a.owner == window && a.text.find(part) != std::u16string::npos) return true;
    return false;
  }
};

struct ThreeClientsTest : ::testing::Test {
  Client rami{"rami", "0123456789abcdef0123456789ab0001"}, mona{"mona", "0123456789abcdef0123456789ab0002"},
      sara{"sara", "0123456789abcdef0123456789ab0003"};

  static void SetUpTestSuite() {
    room_test::startTestProgram();
    app::registerRoomFeature(
        [](app::RoomWin& r) -> std::unique_ptr<app::RoomFeatures> { return std::make_unique<app::RoomModeration>(r); });
    app::registerRoomFeature(
        [](app::RoomWin& r) -> std::unique_ptr<app::RoomFeatures> { return std::make_unique<app::ManageRoomPart>(r); });
    // As the program does: the room's own dialogs and its desktop theme.
    app::registerRoomFeature([](app::RoomWin& r) { return app::makeRoomDialogsFeature(r); });
    app::settings = app::Settings();
    app::settings.apiBaseUrl = devserver::httpBase();
  }

  void SetUp() override {
    if (devserver::port("HTTP") == 0) GTEST_SKIP() << "no stand-in server";
    app::uiLanguage = 0;
    devserver::reset();
    alerts.clear();
    alertTimer = SetTimer(nullptr, 0, 30, closeAlerts);
  }

  void TearDown() override {
    for (Client* c : {&rami, &mona, &sara})
      if (c->room && c->closed == 0) c->room->leave();
    pumpFor(3000, [&] { return rami.closed + mona.closed + sara.closed >= 3; });
    KillTimer(nullptr, alertTimer);
    devserver::call("POST", "/__control/login", R"({"reset":true})");
    pumpFor(50);
  }

  void enter(Client& c, app::LoginMode mode = app::LoginMode::Guest, const std::string& pass = "",
             const std::string& namePass = "") {
    app::settings.clientId = c.clientId;
    c.room =
        app::enterRoom(room_test::loginThroughClient("members-club", c.name, u"Members Club", mode, pass, namePass),
                       [&c] { ++c.closed; });
    ASSERT_NE(c.room, nullptr);
    ASSERT_TRUE(pumpFor(10000, [&] { return c.room->model.haveSnapshot; }));
    c.window = c.room->form->hwnd;
  }

  // rami's copy of a client's user row, once his list has it.
  app::RoomUser seenByRami(const Client& c) {
    EXPECT_TRUE(pumpFor(8000, [&] { return rami.room->model.findUser(c.room->session.sessionId) != nullptr; }));
    const app::RoomUser* u = rami.room->model.findUser(c.room->session.sessionId);
    return u ? *u : app::RoomUser{};
  }
};

// The time from fn's confirm until done() holds on the target's window, read after each change
// set the window applies.
double confirmToEffect(app::RoomWin& target, const std::function<void(uint64_t& confirmedAt)>& act,
                       const std::function<bool()>& done) {
  uint64_t confirmed = 0, seen = 0;
  target.onChangesApplied = [&] {
    if (!seen && confirmed && done()) seen = GetTickCount64();
  };
  act(confirmed);
  EXPECT_TRUE(pumpFor(5000, [&] { return seen != 0 || done(); }));
  target.onChangesApplied = nullptr;
  return seen && confirmed ? double(seen - confirmed) : -1;
}

TEST_F(ThreeClientsTest, AModeratorWarnsBroadcastsMutesBansAndKicksWhileTheOthersSeeIt) {
  enter(rami, app::LoginMode::Registered, "club-pass", "rami-pass");
  enter(mona);
  enter(sara);
  const app::RoomUser monaRow = seenByRami(mona), saraRow = seenByRami(sara);
  ASSERT_TRUE(pumpFor(8000, [&] { return mona.room->model.findUser(sara.room->session.sessionId) != nullptr; }));

  // A warning: mona alone sees it, rami is told it went.
  onModal("TFRMBROADCAST", [](vcl::Form& f) {
    vcl::Edit* text = f.findEdit("txtMessage");
    text->setText(u"Please keep it friendly");
    text->onChange(text);
    click(f, "btnOK");
  });
  rami.room->features.openWarningDialog(monaRow);
  EXPECT_TRUE(pumpFor(5000, [&] { return mona.alertedWith(u"Please keep it friendly"); }));
  EXPECT_TRUE(pumpFor(5000, [&] { return rami.alertedWith(u"Warning sent to mona"); }));
  pumpFor(300);
  EXPECT_FALSE(sara.alertedWith(u"Please keep it friendly"));

  // A broadcast in a popup reaches both.
  onModal("TFRMBROADCAST", [](vcl::Form& f) {
    vcl::Edit* text = f.findEdit("txtMessage");
    text->setText(u"The room closes at ten");
    text->onChange(text);
    f.findCheckBox("CheckBox1")->setChecked(true, true);
    click(f, "btnOK");
  });
  rami.room->features.openBroadcastDialog();
  EXPECT_TRUE(pumpFor(5000, [&] { return mona.alertedWith(u"The room closes at ten"); }));
  EXPECT_TRUE(pumpFor(5000, [&] { return sara.alertedWith(u"The room closes at ten"); }));

  // The master saves a design preset with the settings page's body: both others recolour.
  {
    const std::optional<app::Palette> preset = app::designPreset(3);
    ASSERT_TRUE(preset);
    app::SettingsPageValues loaded;
    app::SettingsPageEdits edits;
    edits.title = u"Members Club";
    edits.palette = *preset;
    edits.paletteChanged = true;
    const std::string body = app::roomSettingsBody(rami.room->session.sessionId, "", true, loaded, edits);
    bool saved = false;
    rami.room->postJson(std::string(app::kRoomSettingsPath), body, [&](const net::Reply&) { saved = true; });
    ASSERT_TRUE(pumpFor(5000, [&] { return saved; }));
    auto bgr = [](uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); };
    for (Client* c : {&mona, &sara})
      EXPECT_TRUE(pumpFor(5000, [&] { return c->room->themePalette.colours[0] == bgr((*preset)[0]); }))
          << c->name << " " << std::hex << c->room->themePalette.colours[0];
    EXPECT_EQ(mona.room->themePalette.colours, sara.room->themePalette.colours);
    EXPECT_EQ(mona.room->themePalette.colours, rami.room->themePalette.colours);
  }

  // Mutes of public text for 15 minutes, each lifted again: sara's glyphs and countdown follow.
  std::vector<double> muteMs;
  for (int round = 0; round < 5; ++round) {
    muteMs.push_back(confirmToEffect(
        *sara.room,
        [&](uint64_t& confirmedAt) {
          onModal("TFRMMUTEUSER", [&](vcl::Form& f) {
            for (const char* box : {"chkPrivate", "chkVoice", "chkWebcam"})
              f.findCheckBox(box)->setChecked(false, true);
            confirmedAt = GetTickCount64();
            click(f, "btnBan");
          });
          rami.room->features.openMuteDialog(saraRow);
        },
        [&] { return sara.room->mutePanelShown && !sara.room->session.sendPublic; }));
    sara.room->onHousekeepingTick();
    ASSERT_TRUE(sara.room->lblMuteTime);
    const std::u16string left = sara.room->lblMuteTime->Caption;
    EXPECT_TRUE(left == u"15:00" || left == u"14:59") << app::utf16ToUtf8(left);
    EXPECT_TRUE(sara.room->lblMuteTime->Visible);
    EXPECT_TRUE(pumpFor(5000, [&] {
      const app::RoomUser* u = rami.room->model.findUser(saraRow.id);
      return u && !u->sendText;
    }));
    rami.room->features.sendUserCommand("UNST", saraRow);
    EXPECT_TRUE(pumpFor(5000, [&] { return !sara.room->mutePanelShown; }));
  }

  // A device ban: mona's window ends with the ban text; rami's list drops her.
  const double banMs = confirmToEffect(
      *mona.room,
      [&](uint64_t& confirmedAt) {
        onModal("TFRMBANUSER", [&](vcl::Form& f) {
          confirmedAt = GetTickCount64();
          click(f, "btnBan");
        });
        rami.room->features.openBanDialog(monaRow);
      },
      [&] { return mona.room->loop.ended; });
  EXPECT_TRUE(pumpFor(5000, [&] { return mona.closed > 0; }));
  EXPECT_TRUE(mona.alertedWith(u"Banned")) << (alerts.empty() ? "" : app::utf16ToUtf8(alerts.back().text));
  mona.room = nullptr;
  EXPECT_TRUE(pumpFor(5000, [&] { return rami.room->model.findUser(monaRow.id) == nullptr; }));

  // The ban is in rami's ban list and keeps mona's device out until it is lifted.
  const std::string session = rami.room->session.sessionId;
  const JsonValue snap = devserver::call("GET", "/api/v1/room/manage?sessionId=" + session, "",
                                         devserver::privateTokenHeader(rami.room->session.privateMediaAuthToken))
                             .json;
  const JsonValue* devices = snap.find("bannedClients");
  ASSERT_TRUE(devices);
  EXPECT_TRUE(std::any_of(devices->items().begin(), devices->items().end(),
                          [&](const JsonValue& v) { return v.text() == mona.clientId; }));
  const std::string again =
      app::buildLoginBody("members-club", "mona", app::LoginMode::Guest, 2, mona.clientId, "", "", "", {});
  EXPECT_EQ(devserver::call("POST", app::kLoginPath, again).json.getString("error"), "client-banned-from-room");
  EXPECT_TRUE(
      devserver::call(
          "POST", "/api/v1/room/manage/ban",
          app::jsonObject({{"sessionId", session}, {"action", "unban"}, {"kind", "pc"}, {"value", mona.clientId}}),
          devserver::privateTokenHeader(rami.room->session.privateMediaAuthToken))
          .json.getBool("ok"));
  EXPECT_TRUE(devserver::call("POST", app::kLoginPath, again).json.getBool("ok"));

  // A kick: sara's window ends with who kicked her.
  rami.room->features.sendUserCommand("KICK", saraRow);
  EXPECT_TRUE(pumpFor(5000, [&] { return sara.closed > 0; }));
  EXPECT_TRUE(sara.alertedWith(u"rami"));
  sara.room = nullptr;
  EXPECT_FALSE(rami.room->loop.ended);

  std::sort(muteMs.begin(), muteMs.end());
  std::printf("BENCH ban-confirm-to-target-ended-ms %.0f (goal 200)\n", banMs);
  std::printf("BENCH mute-confirm-to-target-countdown-ms median %.0f max %.0f of %zu (goal 200)\n",
              muteMs[muteMs.size() / 2], muteMs.back(), muteMs.size());
  EXPECT_GE(banMs, 0);
  EXPECT_GE(muteMs.front(), 0);
}

}  // namespace
