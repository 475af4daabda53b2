// The login dialog under Wine against the stand-in server, driven through its test hook: the gate
// flow with its polls and its cancel, cancelling without a gate request, the lock state, Enter on
// the error overlay, the members-only room, the filled session and what the settings keep.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "login/login_dialog_win32.h"
#include "login/login_drafts.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace {

// Measured from just before the dialog opens, and checked in the hook of run(), so it only takes
// effect while the dialog still ticks.
constexpr DWORD kGiveUpMs = 20000;

// Fixture that opens the real dialog and drives it from inside its own message loop. Assets,
// graphics, settings and the network client are started once for the suite, while SetUp() resets
// the server and the settings that tests change. A test passes run() a step function, usually a
// small state machine on a stage counter, because the same function is called again on every tick.
class LoginDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the folder name keeps two test runs at the same time from sharing
    // settings.
    const auto dir =
        std::filesystem::temp_directory_path() / ("ivra-login-dialog-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    // Set before loadSettings(), so that the settings belong to the temporary folder and not to
    // the user's own data.
    SetEnvironmentVariableW(L"IVRA_DATA_DIR", dir.wstring().c_str());
    ASSERT_TRUE(vcl::loadAssetPack());
    vcl::startGraphics();
    app::loadSettings();
    ASSERT_TRUE(net::init());
    ASSERT_TRUE(net::setBaseUrl(devserver::httpBase()));
  }

  void SetUp() override {
    devserver::reset();
    // Drops the gate rooms that an earlier test scripted through the same control path.
    devserver::call("POST", "/__control/login", R"({"reset":true})");
    app::settings.languageChosen = true;
    app::settings.loginMode = app::LoginMode::Guest;
    // An empty name is a precondition of the locked-room test, which submits without typing one.
    app::settings.username.clear();
    app::loginDrafts.clear();
  }

  // Runs the dialog for a room; step runs on every tick of the test hook (200 ms) until the
  // dialog closes or the time runs out.
  bool run(const app::RoomInfo& room, const std::function<void(app::LoginCtx&, DWORD elapsed)>& step,
           app::Session& session) {
    // The hook lives on this stack frame and is published through a global pointer. It must
    // therefore outlive the dialog call and be unset before the function returns.
    app::LoginTestHook hook;
    const DWORD started = GetTickCount();
    hook.step = [&](app::LoginCtx& ctx) {
      // Unsigned subtraction stays correct even if the tick counter wraps during the run.
      const DWORD elapsed = GetTickCount() - started;
      if (elapsed > kGiveUpMs) {
        ADD_FAILURE() << "the dialog did not close in time";
        // Ends the dialog, so that a stuck test fails here instead of blocking the whole run. The
        // step is skipped from then on.
        ctx.cancelGateRequest();
        return;
      }
      step(ctx, elapsed);
    };
    app::loginTestHook = &hook;
    // Blocks until the dialog closes; the steps run inside this call, on its ticks.
    const bool accepted = app::runLoginDialog(room, nullptr, session);
    app::loginTestHook = nullptr;
    return accepted;
  }

  static app::RoomInfo room(const char* key, int loginMode = 0) {
    app::RoomInfo r;
    r.rkey = key;
    r.name = u"Fixture room";
    r.loginMode = loginMode;
    return r;
  }

  // The logged requests of a path, waiting up to two seconds for at least `atLeast` of them.
  static JsonValue requests(const char* path, size_t atLeast = 0) {
    JsonValue list;
    // 40 tries of 50 ms make the two seconds. With atLeast 0 the first answer is returned at once,
    // which lets a step call this without stalling the dialog. The list can still be too short
    // after the wait, so callers check its size.
    for (int i = 0; i < 40; ++i) {
      list = devserver::requestsFor(path);
      if (list.items().size() >= atLeast) break;
      Sleep(50);
    }
    return list;
  }

  // Accepts a body logged either as JSON text or as a ready value. A request without a body gives
  // an empty value.
  static JsonValue bodyOf(const JsonValue& request) {
    JsonValue body;
    const JsonValue* b = request.find("body");
    if (b && b->isString())
      app::parseJson(b->text(), body);
    else if (b)
      body = *b;
    return body;
  }
};

// Walks through four stages: submit, see the pending state, see the second login request, then
// press Escape. The scripted 100 polls keep the gate undecided for far longer than the test needs,
// so only the Escape can end it.
TEST_F(LoginDialog, GatePollsEverySecondAndEscapeWithdrawsTheRequestOnce) {
  devserver::call("POST", "/__control/login",
                  R"({"rooms":[{"roomKey":"gate-room","gate":{"polls":100,"outcome":"accept"}}]})");
  app::Session session;
  // A marker value: if a cancelled dialog wrote to the caller's session, the check after the run
  // would find it changed.
  session.role = "untouched";
  int stage = 0;
  DWORD pendingAt = 0, pollAt = 0;
  std::string gateId;
  const bool accepted = run(
      room("gate-room"),
      [&](app::LoginCtx& ctx, DWORD elapsed) {
        if (stage == 0) {
          ctx.setNameText(u"gate-waiter");
          ctx.loginButton->click();
          stage = 1;
        } else if (stage == 1 && ctx.gatePending && !ctx.busy) {
          // Taken at the first tick that sees the pending state, so it can lag the real reply by
          // up to one tick.
          pendingAt = elapsed;
          gateId = ctx.gateRequestId;
          EXPECT_FALSE(ctx.nameRow.edit->isEnabledInTree());
          EXPECT_FALSE(ctx.loginButton->isEnabledInTree());
          EXPECT_TRUE(ctx.cancelButton->isEnabledInTree());
          EXPECT_EQ(ctx.statusLabel->Caption, app::resourceString("UnitMain_rsRequesting"));
          ctx.loginButton->click();  // a manual submit while waiting does nothing
          EXPECT_FALSE(ctx.busy);
          stage = 2;
        } else if (stage == 2 && requests("/api/v1/room/login").items().size() >= 2) {
          pollAt = elapsed;
          // The next stage waits for busy to clear, so Escape is pressed between polls and not
          // while one is under way.
          stage = 3;
        } else if (stage == 3 && !ctx.busy) {
          // Two presses in a row; the check for exactly one logged cancel request proves that the
          // second sends nothing.
          ctx.form.onFormKeyDown(VK_ESCAPE);
          ctx.form.onFormKeyDown(VK_ESCAPE);
        }
      },
      session);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(session.role, "untouched");
  // Guards the comparisons below, which would prove little if both ids were empty.
  ASSERT_FALSE(gateId.empty());
  // The first poll follows the gate-pending reply after about a second (ticks are 200 ms apart).
  EXPECT_GE(pollAt - pendingAt, 600u);
  // Both times are read on 200 ms ticks, so a one-second delay can measure as roughly 800 to 1200
  // ms. The bounds of 600 and 1800 leave room for a slow machine and still catch a poll sent at
  // once or after two seconds.
  EXPECT_LE(pollAt - pendingAt, 1800u);
  const JsonValue logins = requests("/api/v1/room/login", 2);
  ASSERT_GE(logins.items().size(), 2u);
  const JsonValue poll = bodyOf(logins.items()[1]);
  EXPECT_EQ(poll.keys().back(), "gateRequestId");
  EXPECT_EQ(poll.getString("gateRequestId"), gateId);
  // The first submit has no id yet; it is the server's reply that supplies the one the poll
  // repeats.
  EXPECT_EQ(bodyOf(logins.items()[0]).find("gateRequestId"), nullptr);
  const JsonValue cancels = requests("/api/v1/room/gate/cancel", 1);
  ASSERT_EQ(cancels.items().size(), 1u);
  const JsonValue cancel = bodyOf(cancels.items()[0]);
  // Compares the member order as well as the names.
  EXPECT_TRUE(std::ranges::equal(cancel.keys(), std::vector<std::string>{"gateRequestId", "roomKey", "clientId"}));
  EXPECT_EQ(cancel.getString("gateRequestId"), gateId);
  EXPECT_EQ(cancel.getString("roomKey"), "gate-room");
  EXPECT_EQ(cancel.getString("clientId"), app::settings.clientId);
}

// A refusal ends the waiting but not the request id: gatePending drops while gateRequestId stays,
// and closing the window still sends a withdrawal carrying that id.
TEST_F(LoginDialog, RefusedGateRequestReenablesTheFieldsAndIsWithdrawnOnCancel) {
  devserver::call("POST", "/__control/login",
                  R"({"rooms":[{"roomKey":"gate-room","gate":{"polls":1,"outcome":"reject"}}]})");
  app::Session session;
  int stage = 0;
  std::string kept;
  run(
      room("gate-room"),
      [&](app::LoginCtx& ctx, DWORD) {
        if (stage == 0) {
          ctx.setNameText(u"gate-refused");
          ctx.loginButton->click();
          stage = 1;
        } else if (stage == 1 && ctx.overlayVisible()) {
          EXPECT_EQ(ctx.lastError, "gate-rejected");
          EXPECT_FALSE(ctx.gatePending);
          EXPECT_EQ(ctx.errorMessage->Caption, u"The room moderator did not approve your entry request.");
          // Copied out because the context is only reachable while the dialog runs.
          kept = ctx.gateRequestId;
          ctx.hideOverlay();
          EXPECT_TRUE(ctx.nameRow.edit->isEnabledInTree());
          ctx.form.close();  // the window's close is a Cancel
        }
      },
      session);
  ASSERT_FALSE(kept.empty());
  const JsonValue cancels = requests("/api/v1/room/gate/cancel", 1);
  ASSERT_EQ(cancels.items().size(), 1u);
  EXPECT_EQ(bodyOf(cancels.items()[0]).getString("gateRequestId"), kept);
}

TEST_F(LoginDialog, CancelWithoutAGateRequestSendsNoCancel) {
  app::Session session;
  const bool accepted = run(
      room("lobby-cafe"), [](app::LoginCtx& ctx, DWORD) { ctx.cancelButton->click(); }, session);
  EXPECT_FALSE(accepted);
  // A request that should not exist cannot be waited for, so a stray one gets 300 ms to reach the
  // server's log.
  Sleep(300);
  EXPECT_TRUE(devserver::requestsFor("/api/v1/room/gate/cancel").items().empty());
}

TEST_F(LoginDialog, LockedRoomShowsItsStateAndEnterOnlyHidesTheOverlay) {
  app::Session session;
  int stage = 0;
  run(
      room("closed-room"),
      [&](app::LoginCtx& ctx, DWORD) {
        // The room state arrives some time after the dialog opens, so early ticks do nothing until
        // the status line shows it. If it never came, the time limit in run() would fail the test.
        if (stage == 0 && ctx.statusLabel->Caption == app::errorText("room-locked")) {
          EXPECT_EQ(ctx.statusLabel->Font.color, app::kStatusErrorColor);
          EXPECT_TRUE(ctx.loginButton->isEnabledInTree());
          ctx.loginButton->click();  // empty name: refused locally
          EXPECT_TRUE(ctx.overlayVisible());
          EXPECT_EQ(ctx.lastError, "empty-username");
          // Enter normally submits the form. With the overlay up it must only dismiss it, hence
          // the check that busy stays false.
          EXPECT_TRUE(ctx.form.onFormKeyDown(VK_RETURN));
          EXPECT_FALSE(ctx.overlayVisible());
          EXPECT_FALSE(ctx.busy);
          stage = 1;
        } else if (stage == 1) {
          ctx.cancelButton->click();
        }
      },
      session);
  // Proves that the checks inside the step really ran and that the dialog did not close before
  // them.
  EXPECT_EQ(stage, 1);
  EXPECT_TRUE(devserver::requestsFor("/api/v1/room/login").items().empty());
}

TEST_F(LoginDialog, MembersOnlyRoomOpensAsMemberAndKeepsPasswordsAcrossModes) {
  // The remembered mode differs from the expected one on purpose: the room's restriction has to
  // win over the setting.
  app::settings.loginMode = app::LoginMode::Registered;
  app::Session session;
  run(
      room("members-club", 2),
      [&](app::LoginCtx& ctx, DWORD) {
        EXPECT_EQ(ctx.mode, app::LoginMode::Member);
        // Clicks on the two other modes and on a label must all be ignored, leaving the mode at
        // Member.
        ctx.guestRadio->click();
        ctx.registeredRadio->click();
        ctx.guestLabel->click();
        EXPECT_EQ(ctx.mode, app::LoginMode::Member);
        EXPECT_FALSE(ctx.guestRadio->isEnabledInTree());
        EXPECT_FALSE(ctx.registeredLabel->isEnabledInTree());
        ctx.cancelButton->click();
      },
      session);

  // The same room key, now with login mode 0, so that every mode can be selected.
  run(
      room("members-club"),
      [&](app::LoginCtx& ctx, DWORD) {
        ctx.selectMode(app::LoginMode::Registered);
        ctx.roomPasswordRow.edit->setText(u"room-typed");
        ctx.namePasswordRow.edit->setText(u"name-typed");
        // Guest mode hides the password rows but must not clear them; switching back shows the
        // typed texts again.
        ctx.selectMode(app::LoginMode::Guest);
        EXPECT_FALSE(ctx.roomPasswordRow.edit->isShowing());
        ctx.selectMode(app::LoginMode::Registered);
        EXPECT_EQ(ctx.roomPasswordRow.edit->text(), u"room-typed");
        EXPECT_EQ(ctx.namePasswordRow.edit->text(), u"name-typed");
        ctx.cancelButton->click();
      },
      session);
}

TEST_F(LoginDialog, AcceptedLoginFillsTheSessionAndRemembersNameModeAndAvatar) {
  app::Session session;
  int stage = 0;
  const bool accepted = run(
      room("members-club"),
      [&](app::LoginCtx& ctx, DWORD) {
        // Only the first tick acts. The later ones just wait for the server's answer, which closes
        // the dialog.
        if (stage++ != 0) return;
        // The spaces around the name are deliberate: the session ends up with "rami", while the
        // settings keep the text as typed.
        ctx.setNameText(u"  rami ");
        ctx.selectMode(app::LoginMode::Registered);
        ctx.roomPasswordRow.edit->setText(u"club-pass");
        ctx.namePasswordRow.edit->setText(u"rami-pass");
        ctx.avatar = 12;
        // Calls the edit's key handler directly, so this covers submitting with Enter from the
        // name field.
        ctx.nameRow.edit->onKeyDown(ctx.nameRow.edit, VK_RETURN);
        EXPECT_TRUE(ctx.busy);
      },
      session);
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(session.sessionId.empty());
  EXPECT_EQ(session.role, "master");
  EXPECT_EQ(session.username, "rami");
  EXPECT_EQ(session.roomKey, "members-club");
  EXPECT_EQ(session.roomSecret, "club-pass");
  EXPECT_EQ(session.nameSecret, "rami-pass");
  EXPECT_EQ(session.loginMode, app::LoginMode::Registered);
  EXPECT_EQ(session.roomName, u"Fixture room");
  EXPECT_EQ(session.clientId, app::settings.clientId);
  EXPECT_TRUE(session.manageRoom);
  EXPECT_EQ(app::settings.username, u"  rami ");  // the draft keeps the input as typed
  EXPECT_EQ(app::settings.loginMode, app::LoginMode::Registered);
  EXPECT_EQ(app::settings.avatar, 12);
  const app::SavedLogin* draft = app::findLoginDraft("members-club");
  ASSERT_NE(draft, nullptr);
  // The draft holds UTF-16, while the session checked above holds the same password as UTF-8.
  EXPECT_EQ(draft->nameSecret, u"rami-pass");
}

}  // namespace

namespace {

TEST_F(LoginDialog, SavingAnAccountWhereNothingCanBeWrittenSaysWhy) {
  // The data folder is one nobody may write (the process table's): the save answers with the
  // reason, not with a bare "Error".
  wchar_t kept[MAX_PATH] = {};
  GetEnvironmentVariableW(L"IVRA_DATA_DIR", kept, MAX_PATH);
  // Under Wine drive Z: maps to the Unix root, so this names a directory of the proc file system,
  // where no files can be created.
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", L"Z:\\proc\\1");
  std::u16string saved, deleted;
  app::Session session;
  run(
      room("lobby-cafe"),
      [&](app::LoginCtx& ctx, DWORD) {
        ctx.setNameText(u"sam");
        saved = ctx.saveCurrentLogin();
        app::settings.names = {u"sam"};  // so the delete has something to forget
        deleted = ctx.deleteCurrentLogin();
        ctx.cancelGateRequest();
      },
      session);
  // Restored by hand, as are the names below, because SetUp() resets neither and later tests share
  // the process.
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", kept);
  app::settings.names.clear();
  EXPECT_EQ(saved, app::errorText("saved-login-not-stored"));
  EXPECT_EQ(saved, u"The account could not be saved: the data folder cannot be written.");
  EXPECT_EQ(deleted, app::errorText("saved-login-not-deleted"));
}

}  // namespace

namespace {

// Three stages: a local refusal that must show its panel before the call returns, an Enter that
// must be handled while the shake runs, and the window back at its starting place once the shake
// is over.
TEST_F(LoginDialog, TheErrorShowsAtOnceAndTheShakeLeavesTheDialogResponsive) {
  app::Session session;
  int stage = 0;
  DWORD took = 0;
  RECT origin{};
  run(
      room("lobby-cafe"),
      [&](app::LoginCtx& ctx, DWORD) {
        if (stage == 0) {
          GetWindowRect(ctx.form.hwnd, &origin);
          ctx.setNameText(u"a");  // one letter: refused locally
          // Only the submit call is timed. A shake done in a blocking loop would show up here as a
          // long call.
          const DWORD t0 = GetTickCount();
          ctx.submitLogin(false);
          took = GetTickCount() - t0;
          // The answer is up when the call returns; the shake has only begun.
          EXPECT_TRUE(ctx.overlayVisible());
          ASSERT_NE(ctx.errorOverlay, nullptr);
          EXPECT_TRUE(ctx.errorOverlay->Visible);
          EXPECT_EQ(ctx.errorMessage->Caption, u"The name is too short.");
          EXPECT_EQ(ctx.statusLabel->Font.color, app::kStatusErrorColor);
          EXPECT_GT(ctx.shakeStepsLeft, 0);
          // Posted rather than called directly, so it takes effect only if the dialog's message
          // loop keeps running during the shake.
          PostMessageW(ctx.form.hwnd, WM_KEYDOWN, VK_RETURN, 0);  // handled while it shakes
          stage = 1;
        } else if (stage == 1) {
          EXPECT_FALSE(ctx.overlayVisible()) << "Enter was not taken during the shake";
          EXPECT_GT(ctx.shakeStepsLeft, 0) << "the shake should still be running";
          // The stale red line went with the panel.
          EXPECT_EQ(ctx.statusLabel->Caption, app::tr(u"Ready."));
          EXPECT_NE(ctx.statusLabel->Font.color, app::kStatusErrorColor);
          stage = 2;
        } else if (ctx.shakeStepsLeft == 0) {
          RECT now{};
          // The shake moves the window, so its last step has to put it back exactly; a leftover
          // offset would add up over repeated errors.
          GetWindowRect(ctx.form.hwnd, &now);
          EXPECT_EQ(now.left, origin.left);
          EXPECT_EQ(now.top, origin.top);
          stage = 3;
          ctx.cancelGateRequest();
        }
      },
      session);
  EXPECT_EQ(stage, 3);
  EXPECT_LT(took, 150u) << "showing the error took " << took << " ms";
  // The one-letter name is refused before any request is made, so the server must have seen no
  // login.
  EXPECT_TRUE(devserver::requestsFor("/api/v1/room/login").items().empty());
}

}  // namespace
