// The Me window's self-test: its added rows, status pictures, font bar glyphs, modeless reuse,
// drafts that only OK applies, the two level bars, Cancel, OK and the room's teardown. The
// settings change in memory only and are restored at the end.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/test_report.h"
#include "room_window/me_window_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/modal.h"
#include "toolkit/track_bar.h"

namespace app {

namespace {

// An index of -1 is what setFontButtonGlyphs stores when a picture is missing, so it fails here,
// as does an index past the end of the button's list.
bool glyphsShown(GeneralProfile& me) {
  for (const char* name : {"btnBold", "btnxFColor", "btnFS1", "btnFS2"}) {
    vcl::GlossyBtn* b = me.form->findGlossyBtn(name);
    if (!b || !b->Visible || !b->images || b->ImageIdx < 0 || size_t(b->ImageIdx) >= b->images->pictures.size())
      return false;
  }
  return true;
}

// Covers the form's own option boxes. The added warning box is compared with CheckBox1 separately
// in the test.
bool optionColumn(GeneralProfile& me) {
  for (const char* name : {"CheckBox1", "chkNOsndA", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6"}) {
    vcl::CheckBox* c = me.findCheckBox(name);
    // taLeftJustify: the caption on the left, the box in the column at the right.
    if (!c || c->rightToLeft || !c->boxRight || c->left() != 15) return false;
  }
  return true;
}

// Passing true makes the bar act as if the user had moved it, so its change handler writes the
// room's settings. A missing bar is skipped, and the volume checks that follow then fail.
void setBar(GeneralProfile& me, const char* name, int position) {
  if (vcl::TrackBar* t = me.form->findTrackBar(name)) t->setPosition(position, true);
}

}  // namespace

// Returns 2 when the report file cannot be opened, 1 when a check fails or the room or its window
// does not come up, and 0 otherwise.
int generalProfileSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  // A full copy, put back on each exit below, because the test overwrites the program-wide
  // settings.
  const Settings saved = app::settings;
  // Comes before the window work, since closing the Me window finishes in a call posted through
  // net.
  testCheck(report, net::init(), "Deferred callbacks have their message window");
  int result = 0;
  {
    // The inner block destroys the room before the saved settings are restored at the end.
    RoomWin room;
    if (!room.buildFromForm(false)) {
      testCheck(report, false, "Room form loads");
      fclose(file);
      app::settings = saved;
      return 1;
    }
    room.session.username = "General fixture";
    room.session.identityKind = "premium";
    app::settings.chatFontSize = 10;
    app::settings.avatar = 0;
    app::settings.msgBold = false;
    app::settings.soundAlerts = false;
    app::settings.noSoundWhileTalking = true;
    app::settings.inputVolume = 100;
    app::settings.rejectWarnings = false;
    // The room gets its own copy, which lets later checks tell a change in this room from a change
    // in the program-wide settings.
    room.settings = app::settings;
    room.settingsLoaded = true;
    room.openMeWindow();
    std::shared_ptr<GeneralProfile> me = meWindowOf(&room);
    if (!me) {
      testCheck(report, false, "Modeless controller initializes");
      app::settings = saved;
      fclose(file);
      return 1;
    }

    vcl::CheckBox* warn = me->findCheckBox("chkRejectWarnings");
    vcl::CheckBox* first = me->findCheckBox("CheckBox1");
    vcl::CheckBox* second = me->findCheckBox("chkNOsndA");
    // The added box must sit exactly midway between its neighbours. With a pitch of d and the
    // first box at 131, the tops are 131, 131 + d and 131 + 2d, and twice the middle equals the
    // sum of the outer two.
    testCheck(report,
              warn && first && second && warn->top() * 2 == first->top() + second->top() &&
                  warn->left() == first->left() && warn->height() == first->height(),
              "Personal warning option shares the existing checkbox row height, pitch, and alignment");
    RECT client{};
    GetClientRect(me->form->hwnd, &client);
    // The distance from the first box to the added one is the pitch that addWarningBox adds to
    // 622, so this repeats the window's own height formula.
    testCheck(report, warn && first && client.right == 324 && client.bottom == warn->top() - first->top() + 622,
              "General settings accommodates both added rows");
    vcl::Ctl* car = me->form->findByName("opCar");
    vcl::Ctl* plane = me->form->findByName("opPlane");
    // The new row lies 25 below op5, so 102 implies op5 at 77. The first checkbox at 131 has
    // already moved down by those same 25.
    testCheck(report, car && car->top() == 102 && plane && plane->left() == 196 && first && first->top() == 131,
              "Car and airplane radios form a fourth status row above the option checkboxes");
    testCheck(report, optionColumn(*me), "BiDi taLeftJustify option checkboxes share one box column at the left edge");

    testClickMeControl(*me, "opPlane");
    // The number is the zero-based position in the status name table, where the airplane is the
    // eighth entry.
    testCheck(report, me->status == 7, "Airplane status radio selects status 7");
    testClickMeControl(*me, "opCar");
    testCheck(report, me->status == 6, "Car status radio selects status 6");

    for (const char* kind : {"protected", "premium"}) {
      room.session.identityKind = kind;
      me->setFontButtonGlyphs();
      testCheck(report, glyphsShown(*me), "Protected and royal Me windows retain all font-toolbar glyphs");
    }
    // With the kind emptied the room counts as a guest's from here on, which the later check of
    // the warning box for guests depends on.
    room.session.identityKind.clear();

    HWND meWindow = me->form->hwnd;
    // An enabled room window beside a visible Me window shows that no modal loop is running.
    testCheck(report,
              meWindow && IsWindowVisible(meWindow) && IsWindowEnabled(room.form->hwnd) && !me->form->modalRunning,
              "Me opens modeless without disabling its room");
    room.openMeWindow();
    testCheck(report, meWindowOf(&room) == me && me->form->hwnd == meWindow,
              "Repeated Me activation reuses the same controller and HWND");

    // From status 0, avatar 0 and size 10, these clicks should give status 2 for the third radio,
    // one step to avatar 1, bold on, and the next size, 12.
    for (const char* name : {"op3", "btn2", "btnBold", "btnFS1"}) testClickMeControl(*me, name);
    testCheck(report, me->status == 2 && me->avatar == 1 && me->bold && me->fontSize == 12,
              "Status/avatar/bold/font controls update their local drafts");
    testCheck(report, app::settings.avatar == 0 && !app::settings.msgBold && app::settings.chatFontSize == 10,
              "Draft changes do not mutate application settings before OK");
    room.openMeWindow();
    testCheck(report, meWindowOf(&room) == me && me->status == 2 && me->avatar == 1,
              "Repeated activation retains unsaved drafts");

    vcl::CheckBox* talking = me->findCheckBox("CheckBox3");
    testCheck(report, !room.settings.soundAlerts && talking && talking->Enabled && talking->checked,
              "Independent alert checkboxes stay usable when all alerts are disabled");

    // 127 * 100 / 255 is 49.8, cut to 49 by integer division. The microphone level must keep its
    // 100.
    setBar(*me, "WaveInBar", 127);
    testCheck(report, room.settings.outputVolume == 49 && room.settings.inputVolume == 100,
              "First Me slider controls speaker playback only");
    setBar(*me, "WaveInBar", 0);
    testCheck(report, room.settings.outputVolume == 0 && room.settings.inputVolume == 100,
              "Speaker slider zero leaves microphone transmission unchanged");
    // 32767 * 100 / 65535 falls just short of 50 and is cut to 49. The program-wide level stays at
    // 100 because the bar writes the room's copy.
    setBar(*me, "WaveOutBar", 32767);
    testCheck(report,
              room.settings.inputVolume == 49 && room.settings.outputVolume == 0 && app::settings.inputVolume == 100,
              "Second Me slider controls microphone gain without changing another room");

    testCheck(report, me->form->snapshot(fromWide(reportPath) + u".general.png"),
              "Native general settings render capture");

    // Cancel hides the window at once but leaves the map entry to a posted call, so the queue has
    // to be pumped before the checks. The local pointer keeps the controller alive to read its
    // callback flag.
    testClickMeControl(*me, "btnCancel");
    vcl::pumpPendingMessages();
    testCheck(report, me->closedCallbackRan && !IsWindowVisible(meWindow) && !meWindowOf(&room),
              "Cancel closes and removes the modeless controller after its callback");
    // The drafts go away with the controller, while the level of 49 was written to the room when
    // the bar moved.
    testCheck(report,
              app::settings.avatar == 0 && !room.settings.msgBold && room.settings.chatFontSize == 10 &&
                  room.settings.inputVolume == 49,
              "Cancel discards drafts and preserves live audio changes");

    room.openMeWindow();
    std::shared_ptr<GeneralProfile> fresh = meWindowOf(&room);
    testCheck(report, fresh && fresh != me && fresh->avatar == 0 && fresh->status == 0,
              "Opening after Cancel creates a fresh draft from saved room state");
    me.reset();
    vcl::CheckBox* guestWarn = fresh ? fresh->findCheckBox("chkRejectWarnings") : nullptr;
    testCheck(report, guestWarn && guestWarn->Visible && guestWarn->Enabled && !guestWarn->checked,
              "Guests see the independent warning preference, off by default");

    if (fresh) {
      for (const char* name : {"btn2", "btnBold", "btnFS1"}) testClickMeControl(*fresh, name);
      if (vcl::CheckBox* c = fresh->findCheckBox("CheckBox1")) c->setChecked(false, false);
      if (guestWarn) guestWarn->setChecked(true, false);
      // With false the choices are applied in memory without saving the settings or telling other
      // rooms about the warning preference.
      fresh->apply(false);
    }
    // Dropping the test's own reference leaves the map and the posted call as holders, so the pump
    // can release the controller.
    fresh.reset();
    vcl::pumpPendingMessages();
    testCheck(report,
              app::settings.avatar == 1 && room.settings.msgBold && room.settings.chatFontSize == 12 &&
                  app::settings.rejectWarnings && !room.settings.rejectPrivate,
              "OK saves the personal warning checkbox independently of private-message reception");
    testCheck(report, !meWindowOf(&room), "OK releases its controller without retaining active callbacks");

    // Here the entry is erased immediately, and the posted call must then cope with finding
    // nothing in the map.
    room.openMeWindow();
    room.closeMeWindow();
    vcl::pumpPendingMessages();
    testCheck(report, !meWindowOf(&room), "Room teardown closes its modeless Me window and cancels its work");
  }
  app::settings = saved;
  writeTestSummary(report);
  fclose(file);
  result = failed ? 1 : 0;
  return result;
}

}  // namespace app
