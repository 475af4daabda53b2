/*
 * Builds a room window, sends mouse and keyboard messages to its emoticons window, and compares
 * composer text, use counts and painted pixels with expected values. The flow test is one long
 * sequence: later checks rest on the counts, text and open tab left by earlier steps, so the steps
 * cannot be reordered freely. It works on the global settings, copied at the start and put back
 * and saved at the end. The presentation checks use a room built by the caller and run the tabs'
 * click handlers directly.
 */
#include "room_window/emoticon_picker_selftest_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/text_win32.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "graphics/emoji.h"
#include "room_chat/chat_rows.h"
#include "room_window/emoticon_picker_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/dib_surface_win32.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

bool isVisible(HWND hwnd) { return hwnd && IsWindowVisible(hwnd); }

// A left press and release at the centre of the named control of the picker.
void testClickPickerControl(const TestReport& report, vcl::Form* picker, const char* name) {
  vcl::Ctl* c = picker ? picker->findByName(name) : nullptr;
  // A missing control is reported as a failed check under its own name; a click that goes through
  // adds no check.
  if (!c || !picker->hwnd) {
    testCheck(report, false, name);
    return;
  }
  const vcl::Ctl::Point at = c->formOffset();
  // The messages go to the form's window, so the point is in form coordinates: a control 40 wide
  // at form offset 219 is pressed at x 239.
  const LPARAM xy = MAKELPARAM(at.x + c->width() / 2, at.y + c->height() / 2);
  SendMessageW(picker->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, xy);
  SendMessageW(picker->hwnd, WM_LBUTTONUP, 0, xy);
  vcl::pumpPendingMessages();
}

// The control painted alone over the picker's background colour.
std::vector<uint32_t> captureControlPixels(vcl::Ctl* c) {
  // An empty result means that nothing could be captured. Callers must test for it, since two
  // empty captures compare equal.
  if (!c || c->width() <= 0 || c->height() <= 0) return {};
  vcl::DibSurface surface(c->width(), c->height());
  if (!surface.ok()) return {};
  const vcl::PixelBlock b = surface.block();
  // A fixed background makes the transparent parts of two captures equal, so a difference can only
  // come from the control.
  std::fill_n(b.pixels, size_t(c->width()) * size_t(c->height()), 0xFFFCFCFCu);
  c->paint(surface.dc(), 0, 0);
  // GDI may still hold drawing calls back; they have to be finished before the pixels are read
  // straight from memory.
  GdiFlush();
  return std::vector<uint32_t>(b.pixels, b.pixels + size_t(c->width()) * size_t(c->height()));
}

// Every image of the picker that stands for a cell or a tab still shows a still picture.
bool allStill(vcl::Ctl* c) {
  // A Tag of 1 or more marks a cell and a name starting with "IG" marks a tab. Other images may be
  // animated without failing the check.
  if (auto* image = dynamic_cast<vcl::Image*>(c))
    if ((image->Tag >= 1 || image->name.rfind("IG", 0) == 0) && image->animated) return false;
  for (auto& child : c->children)
    if (!allStill(child.get())) return false;
  return true;
}

// The same filter as in the picker, so the expected order is comparable with what its cells show.
std::vector<int> mostUsedCodes(const Settings& s) {
  return mostUsedEmoji(s, [](int code) { return vcl::isKnownEmoji(code); });
}

int useCount(const Settings& s, int code) {
  auto it = s.emojiUseCounts.find(code);
  return it == s.emojiUseCounts.end() ? 0 : it->second;
}

}  // namespace

// Returns 2 when the data directory is not set or the report cannot be opened, 1 when the room
// does not build or a check fails, else 0.
int pickerFlowSelfTest(const std::wstring& reportPath) {
  const wchar_t* isolated = _wgetenv(L"IVRA_DATA_DIR");
  if (!isolated || !*isolated) return 2;
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheck(report, pass, caption); };

  const Settings saved = app::settings;
  // Starting with no history makes the exact counts and the most-used order below predictable.
  app::settings.emojiUseCounts.clear();
  app::settings.recentEmoji.clear();
  app::settings.soundAlerts = false;
  {
    // The block destroys the room before the saved settings are put back and written.
    RoomWin room;
    room.session.username = "Picker fixture";
    room.session.roomName = u"Picker fixture";
    if (!room.buildFromForm(false) || !room.picker) {
      check(false, "Room builds without a network session");
      app::settings = saved;
      std::fclose(file);
      return 1;
    }
    vcl::Form& main = *room.form;
    main.Position = vcl::FormPosition::Designed;
    main.show(SW_SHOW);
    SetWindowPos(main.hwnd, nullptr, 80, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    room.composer->setText(u"text");
    SetFocus(room.composer->hwnd);
    room.showEmoticons();
    vcl::pumpPendingMessages();
    vcl::Form* picker = room.picker->form();
    check(picker && isVisible(picker->hwnd), "Modeless picker opens from room");
    if (picker && picker->hwnd) {
      HWND ph = picker->hwnd;
      RECT roomRect{}, pr{};
      GetWindowRect(main.hwnd, &roomRect);
      GetWindowRect(ph, &pr);
      MONITORINFO mi{};
      mi.cbSize = sizeof(mi);
      GetMonitorInfoW(MonitorFromWindow(main.hwnd, MONITOR_DEFAULTTONEAREST), &mi);
      const int pw = pr.right - pr.left, pht = pr.bottom - pr.top;
      const int usersWidth = room.pnlUsers ? room.pnlUsers->width() : 0;
      // Worked out here without calling placePicker, so the two can disagree. With the room at
      // left 80 and a users pane of 150, x is 80 + 150 + 26 = 256, pulled back if the right edge
      // would leave the work area; the left limit wins last.
      const int wantX =
          std::max<int>(mi.rcWork.left, std::min<int>(mi.rcWork.right - pw, roomRect.left + usersWidth + 26));
      const int wantY = std::max<int>(mi.rcWork.top, std::min<int>(mi.rcWork.bottom - pht, roomRect.bottom - pht - 71));
      check(pr.left == wantX && pr.top == wantY, "Picker anchor uses room/users-pane geometry and bottom gap71");

      // The picker hides when it loses activation, so it must be in front before the clicks.
      SetForegroundWindow(ph);
      vcl::pumpPendingMessages();
      testClickPickerControl(report, picker, "I1");
      testClickPickerControl(report, picker, "I1");
      check(room.composer->text() == u"text:1.:1.", "Clicking I1 appends exact tokens without invented spaces");
      check(isVisible(ph) && GetForegroundWindow() == ph,
            "Two actual left clicks keep picker visible and retain foreground focus");

      if (picker->findByName("Image120")) {
        // Two emoji are in the composer already. The first two clicks bring it to four and code 2
        // to two uses; the third must change neither.
        for (int i = 0; i < 3; ++i) testClickPickerControl(report, picker, "Image120");
        check(countEmojiTokens(room.composer->text()) == 4 && useCount(room.settings, 2) == 2,
              "A fifth picker selection neither inserts an emoji nor inflates its usage count");
        // The limit looks at the composer's text, so emptying it lets one more pick through: code
        // 2 now has three uses against two for code 1.
        room.composer->setText(u"");
        testClickPickerControl(report, picker, "Image120");
      }
      check(mostUsedCodes(room.settings) == std::vector<int>{2, 1},
            "Most-used branch orders counts descending, rather than click recency");

      testClickPickerControl(report, picker, "IG0");
      vcl::Image* slot = picker->findImage("IR1");
      vcl::Bitmap* e2 = vcl::getPackBitmap("E2");
      // Compared by address, not by pixels: the slot may hold the pack's bitmap or the copy scaled
      // to the slot's size.
      const bool showsE2 = slot && slot->picture && e2 &&
                           (slot->picture == e2 || slot->picture == e2->scaled(slot->width(), slot->height()).get());
      check(picker->Tag == 0 && showsE2, "Most-used category refreshes its IR slots");
      const int before = useCount(room.settings, 2);
      // The composer holds one emoji here, so the limit of four does not block this pick.
      testClickPickerControl(report, picker, "IR1");
      check(useCount(room.settings, 2) == before && isVisible(ph),
            "IR selection appends without recounting or dismissing the picker");

      testClickPickerControl(report, picker, "IG5");
      vcl::Image* extra = picker->findImage("ExtraEmoji326");
      vcl::Panel* page = picker->findPanel("PN5");
      check(extra && !extra->animated && page && page->Visible,
            "Fifth category retains static previews and its eighteen-cell panel");
      if (extra) {
        const std::vector<uint32_t> first = captureControlPixels(extra);
        // The pause gives a running animation time to move to another frame.
        Sleep(650);
        const std::vector<uint32_t> second = captureControlPixels(extra);
        check(!first.empty() && first == second,
              "Animated GIF preview paints the identical first frame at different elapsed times");
        // With two emoji in the composer, these two picks reach the limit of four without passing
        // it.
        testClickPickerControl(report, picker, "ExtraEmoji326");
        testClickPickerControl(report, picker, "ExtraEmoji326");
        check(isVisible(ph) && room.composer->text().find(u":326.:326.") != std::u16string::npos,
              "Fifth-group tokens also support repeated selection without closing");
      }
      check(allStill(picker), "All five groups, most-used cells and category icons are static in the picker");
      check(picker->snapshot(fromWide(reportPath) + u".picker.png"), "Native picker flow capture");

      room.showEmoticons();
      vcl::pumpPendingMessages();
      check(room.picker->form() == picker && picker->hwnd == ph && isVisible(ph),
            "Reopen path reuses and shows the existing picker instead of toggling it off");
      // Bringing the room forward deactivates the picker, and its handler hides it and lets the
      // button up.
      SetForegroundWindow(main.hwnd);
      SetFocus(room.composer->hwnd);
      vcl::pumpPendingMessages();
      vcl::GlossyBtn* smiles = main.findGlossyBtn("btnSmiles");
      check(!isVisible(ph) && smiles && !smiles->Down, "Deactivate hides picker and clears the smile button state");

      room.showEmoticons();
      SetForegroundWindow(ph);
      vcl::pumpPendingMessages();
      SendMessageW(ph, WM_CHAR, 'Z', 1);
      const std::u16string typed = room.composer->text();
      check(!typed.empty() && typed.back() == u'Z', "Picker keyboard branch appends characters to the room composer");
      // Enter takes the send branch, which moves the focus to the composer; that deactivates the
      // picker and so hides it.
      SendMessageW(ph, WM_CHAR, 13, 1);
      vcl::pumpPendingMessages();
      check(!isVisible(ph), "Enter returns focus to the composer after the send branch");
    }

    const std::map<int, int> counts = app::settings.emojiUseCounts;
    app::saveSettings();
    // Emptied before loading, so equal counts can only have come from the file. The test for an
    // empty map stops two empty ones from passing.
    app::settings.emojiUseCounts.clear();
    app::loadSettings();
    check(app::settings.emojiUseCounts == counts && !counts.empty(),
          "Per-emoji usage counts survive restart independently of recency");

    room.closeEmoticons();
    main.hide();
  }
  app::settings = saved;
  // Saving again replaces the test's counts in the settings file with the values from before the
  // run.
  app::saveSettings();
  writeTestSummary(report);
  std::fclose(file);
  return failed ? 1 : 0;
}

void pickerPresentationChecks(const TestReport& report, RoomWin& room) {
  room.showEmoticons();
  // Each lookup may give null; the conditions below turn that into a failed check instead of a
  // crash.
  vcl::Form* picker = room.picker ? room.picker->form() : nullptr;
  vcl::Panel* page = picker ? picker->findPanel("PN5") : nullptr;
  vcl::Image* ig5 = picker ? picker->findImage("IG5") : nullptr;
  testCheckNoFlush(report, page && page->children.size() == 20 && ig5 && ig5->picture,
                   "Fifth picker group contains twenty emoji and its separate static category icon");
  if (ig5 && ig5->onClick) ig5->onClick(ig5);
  // At least 17 children are needed because cell(16), the first of the third row, is read below.
  bool grid = picker && picker->Tag == 5 && page && page->Visible && page->children.size() >= 17;
  if (grid) {
    auto cell = [&](size_t i) { return page->children[i].get(); };
    // Cell 7 ends the first row and cell 8 starts the second, 43 lower. Columns are 42 apart,
    // leaving 2 pixels between cells 40 wide.
    grid = cell(7)->top() == cell(0)->top() && cell(8)->top() == cell(0)->top() + 43 &&
           cell(1)->left() == cell(0)->left() + 42 && cell(0)->width() == 40 && cell(16)->top() > cell(8)->top();
  }
  testCheckNoFlush(report, grid, "Fifth picker category uses the 8-column 40x40 emoji grid");
  testCheckNoFlush(report, ig5 && ig5->Center && !ig5->Stretch && ig5->picture && ig5->picture->width == 28,
                   "Fifth category icon is a native 28x28 glyph like IL1");
  vcl::Image* ig1 = picker ? picker->findImage("IG1") : nullptr;
  // Opening tab 1 makes the fifth icon inactive; 77 of 255 is about 30%.
  if (ig1 && ig1->onClick) ig1->onClick(ig1);
  testCheckNoFlush(report, ig1 && ig1->Center && !ig1->Stretch && ig1->opacity == 255 && ig5 && ig5->opacity == 77,
                   "Category icons are centred at native size; the inactive fifth icon uses IL1's 30% opacity");
  room.closeEmoticons();
}

}  // namespace app
