// The toast, the message box and the alert dialogs under Wine, driven by posted keys and clicks
// from timers that run inside the dialogs' own loops; capture protection and the clipboard on
// real windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "resources/asset_pack.h"
#include "resources/language.h"
#include "shell/capture_protection.h"
#include "shell/clipboard_win32.h"
#include "shell/dialogs.h"
#include "shell/message_box_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tests/controls_test_util_win32.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;
using vcltest::pumpFor;

// A timer without a window repeats until killed, so it is killed first to fire once. The loop
// walks a copy of the modal stack, because ending a form may change the stack itself.
void CALLBACK endEveryModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  for (vcl::Form* f : std::vector<vcl::Form*>(vcl::modalStack())) f->endModal(-1);
}

// The dialog calls of these tests block in their own loops, so a test first schedules what should
// happen inside and then opens the dialog.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ctltest::setUpControls();
    // Never hang: whatever still runs modally after a few seconds is ended.
    watchdog_ = SetTimer(nullptr, 0, 6000, &endEveryModal);
  }
  void TearDown() override {
    KillTimer(nullptr, watchdog_);
    // The language is global, so a test that switched to Arabic would otherwise change the
    // captions the next test expects.
    app::uiLanguage = 0;
  }
  UINT_PTR watchdog_ = 0;
};

// Runs fn on the alert form once its modal loop runs.
void onAlert(std::function<void(vcl::Form*)> fn, int ms = 120) {
  // Call this before opening the dialog, since the timer has to fire inside its loop. fn is copied
  // because onAlert returns long before that. If no alert form is found, the test fails without
  // running fn.
  after(ms, [fn] {
    vcl::Form* f = vcl::findModalForm("TFRMALERT", nullptr);
    EXPECT_NE(f, nullptr);
    if (f) fn(f);
  });
}

// Posted, not sent, so the key passes through the dialog's message loop as a real key press would.
void key(vcl::Form* f, WPARAM k) { PostMessageW(f->hwnd, WM_KEYDOWN, k, 0); }

// Clicks the middle of a windowless control of the form.
void clickControl(vcl::Form* f, vcl::Ctl* c) {
  ASSERT_NE(c, nullptr);
  // The control has no window of its own, so the form's window gets the click, at the control's
  // offset within the form plus half its size.
  vcl::Ctl::Point o = c->formOffset();
  ctltest::click(f->hwnd, o.x + c->width() / 2, o.y + c->height() / 2);
}

// The glossy buttons of the button bar other than btnCancel.
vcl::GlossyBtn* secondButton(vcl::Form* f) {
  vcl::Ctl* bar = f->findByName("btnbar");
  if (!bar) return nullptr;
  for (auto& c : bar->children) {
    // The second button is found by elimination, as the first glossy button with another name.
    // Null means that the bar is missing or holds no such button.
    auto* b = dynamic_cast<vcl::GlossyBtn*>(c.get());
    if (b && b->name != "btnCancel") return b;
  }
  return nullptr;
}

// Four dialogs in turn: Escape, a click on the second button, a click on OK with no second button,
// and Enter. Only the click on the second button returns true.
TEST_F(Dialogs, MessageDialogButtonsAndKeys) {
  int customised = 0;
  onAlert([](vcl::Form* f) {
    EXPECT_EQ(f->findEdit("mmoMsg")->text(), u"Saved.");
    EXPECT_EQ(f->findGlossyBtn("btnTitle")->Caption, u"Profile");
    EXPECT_EQ(f->findLabel("lblTitle")->Caption, u"Ivra");
    // Of the five images only I1 may show for a plain message; the yes/no dialog shows I4 in its
    // place.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(f->findImage("I" + std::to_string(i))->Visible, i == 1) << i;
    vcl::GlossyBtn* ok = f->findGlossyBtn("btnCancel");
    vcl::GlossyBtn* later = secondButton(f);
    EXPECT_EQ(ok->Caption, u"OK");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->Caption, u"Later");
    // The second button stands to the left of OK, one button width and a gap of 8 pixels away.
    EXPECT_EQ(later->left(), ok->left() - ok->width() - 8);
    EXPECT_EQ(later->top(), ok->top());
    EXPECT_EQ(later->Color, ok->Color);
    EXPECT_FALSE(later->ParentColor);
    key(f, VK_ESCAPE);  // Escape means OK even with a second button
  });
  EXPECT_FALSE(vcl::showMessageDialog(nullptr, u"Saved.", u"Profile", u"Later", [&](vcl::Form*) { ++customised; }));
  // The callback given to showMessageDialog must run exactly once for one dialog.
  EXPECT_EQ(customised, 1);

  onAlert([](vcl::Form* f) { clickControl(f, secondButton(f)); });
  EXPECT_TRUE(vcl::showMessageDialog(nullptr, u"Saved.", u"Profile", u"Later"));

  onAlert([](vcl::Form* f) {
    EXPECT_EQ(f->findGlossyBtn("btnTitle")->Caption, u"Ivra");  // an empty title shows the product
    EXPECT_EQ(secondButton(f), nullptr);
    clickControl(f, f->findGlossyBtn("btnCancel"));
  });
  EXPECT_FALSE(vcl::showMessageDialog(nullptr, u"Hello", u""));

  // Enter means OK here even though a second button exists, unlike in confirmYesNo, where Enter
  // picks the second button.
  onAlert([](vcl::Form* f) { key(f, VK_RETURN); });
  EXPECT_FALSE(vcl::showMessageDialog(nullptr, u"Hello", u"", u"Again"));
}

TEST_F(Dialogs, YesNoInBothLanguages) {
  onAlert([](vcl::Form* f) {
    EXPECT_TRUE(f->findImage("I4")->Visible);
    EXPECT_FALSE(f->findImage("I1")->Visible);
    // btnCancel carries the refusing answer in this dialog, so the button that secondButton finds
    // is Yes and returns true.
    EXPECT_EQ(f->findGlossyBtn("btnCancel")->Caption, u"No");
    EXPECT_EQ(secondButton(f)->Caption, u"Yes");
    key(f, VK_RETURN);  // Enter means Yes
  });
  EXPECT_TRUE(vcl::confirmYesNo(nullptr, u"Leave the room?"));

  onAlert([](vcl::Form* f) { clickControl(f, f->findImage("Image2")); });  // the close image means No
  EXPECT_FALSE(vcl::confirmYesNo(nullptr, u"Leave the room?"));

  onAlert([](vcl::Form* f) {
    EXPECT_EQ(f->findGlossyBtn("btnTitle")->Caption, u"Security code");
    clickControl(f, secondButton(f));
  });
  EXPECT_TRUE(vcl::confirmYesNo(nullptr, u"Leave the room?", u"Security code"));

  // The key goes to the window of the message text and not to the form, as it would when the text
  // has the focus. It must still answer Yes.
  onAlert([](vcl::Form* f) { PostMessageW(f->findEdit("mmoMsg")->hwnd, WM_KEYDOWN, VK_RETURN, 0); });
  EXPECT_TRUE(vcl::confirmYesNo(nullptr, u"Keys in the message act as on the form"));

  // Only the captions change with the language. Escape still means No.
  app::uiLanguage = 1;
  onAlert([](vcl::Form* f) {
    EXPECT_EQ(f->findGlossyBtn("btnCancel")->Caption, u"\u0644\u0627");
    EXPECT_EQ(secondButton(f)->Caption, u"\u0646\u0639\u0645");
    key(f, VK_ESCAPE);
  });
  EXPECT_FALSE(vcl::confirmYesNo(nullptr, u"\u0647\u0644 \u062a\u063a\u0627\u062f\u0631\u061f"));
}

TEST_F(Dialogs, InputBoxTypedAndCancelled) {
  // Both input and output: the text fills the edit at the start and is replaced only when the
  // dialog is accepted.
  std::u16string text = u"abc";
  onAlert([](vcl::Form* f) {
    vcl::Edit* edit = nullptr;
    for (auto& c : f->children) {
      // The input edit is the one without a name, which tells it from the message edit mmoMsg.
      if (auto* e = dynamic_cast<vcl::Edit*>(c.get()); e && e->name.empty()) edit = e;
    }
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->hwnd, nullptr);
    // The focus is in the edit unless another program's window took the foreground meanwhile.
    if (GetActiveWindow() == f->hwnd) {
      EXPECT_EQ(GetFocus(), edit->hwnd);
    }
    DWORD start = 0, end = 0;
    // The whole initial text is selected, from 0 to 3 for "abc", so the first typed character
    // replaces it. That is why the result below is "xy" and not "abcxy".
    SendMessageW(edit->hwnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(SendMessageW(edit->hwnd, EM_GETLIMITTEXT, 0, 0), 140);
    EXPECT_EQ(f->findEdit("mmoMsg")->height(), 36);
    EXPECT_EQ(f->findGlossyBtn("btnCancel")->Caption, u"OK");
    EXPECT_EQ(secondButton(f)->Caption, u"Cancel");
    PostMessageW(edit->hwnd, WM_CHAR, L'x', 0);
    PostMessageW(edit->hwnd, WM_CHAR, L'y', 0);
    PostMessageW(edit->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    // A real Enter press produces this character after the key-down. It must not end up in the
    // accepted text.
    PostMessageW(edit->hwnd, WM_CHAR, L'\r', 0);
  });
  EXPECT_TRUE(vcl::inputBox(nullptr, u"Nickname", u"Your new name", text));
  EXPECT_EQ(text, u"xy");

  onAlert([](vcl::Form* f) { clickControl(f, f->findImage("Image2")); });
  EXPECT_FALSE(vcl::inputBox(nullptr, u"Nickname", u"Your new name", text));
  // Closing by the image leaves the caller's string as the accepted round left it.
  EXPECT_EQ(text, u"xy");

  onAlert([](vcl::Form* f) { clickControl(f, secondButton(f)); });
  EXPECT_FALSE(vcl::inputBox(nullptr, u"Nickname", u"", text));

  onAlert([](vcl::Form* f) {
    for (auto& c : f->children) {
      if (auto* e = dynamic_cast<vcl::Edit*>(c.get()); e && e->name.empty()) {
        // Typing before Escape shows that an edited text is dropped on cancel: the string is still
        // "xy" afterwards, without the z.
        PostMessageW(e->hwnd, WM_CHAR, L'z', 0);
        PostMessageW(e->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
      }
    }
  });
  EXPECT_FALSE(vcl::inputBox(nullptr, u"Nickname", u"", text));
  EXPECT_EQ(text, u"xy");
}

TEST_F(Dialogs, OpenedOverAPrivateWindowTellsTheRoomWindow) {
  vcl::Form room, privateWindow;
  ctltest::makeBlankForm(room, 300, 200);
  // The private window is owned by the room window. The dialog is opened over the private window,
  // yet the room's handler is the one that must hear of it.
  ctltest::makeBlankForm(privateWindow, 200, 100, room.hwnd);
  vcl::Form* seen = nullptr;
  room.onDialogOpened = [&](vcl::Form* dialog) {
    seen = dialog;
    dialog->findGlossyBtn("btnCancel")->Color = 0x123456;
  };
  onAlert([&](vcl::Form* f) {
    // The handler has to run before the modal loop gets to this timer, otherwise seen would still
    // be null here.
    EXPECT_EQ(f, seen);
    EXPECT_EQ(GetWindow(f->hwnd, GW_OWNER), privateWindow.hwnd);
    // The dialog disables its owner while it runs and must enable it again on closing, which is
    // checked after the call returns.
    EXPECT_FALSE(IsWindowEnabled(privateWindow.hwnd));
    key(f, VK_ESCAPE);
  });
  vcl::showMessageDialog(privateWindow.hwnd, u"Hi");
  EXPECT_NE(seen, nullptr);
  EXPECT_TRUE(IsWindowEnabled(privateWindow.hwnd));
}

TEST_F(Dialogs, TitleBarBindingAndCloseHandler) {
  // This form is prepared but never run modally, so the test calls its handlers directly and needs
  // no timer.
  vcl::Form f;
  ASSERT_TRUE(vcl::prepareAlertForm(f, nullptr, u"T", vcl::AlertKind::Message));
  app::bindDialogTitleBar(&f, "Image2", "btnTitle");
  EXPECT_EQ(f.findImage("Image2")->hoverColor, vcl::rgb(255, 205, 195));
  EXPECT_TRUE(f.findByName("btnTitle")->onMouseDown);
  EXPECT_TRUE(f.onFormKeyDown(VK_ESCAPE));
  // Escape is reported as handled and Return is not.
  EXPECT_FALSE(f.onFormKeyDown(VK_RETURN));
  app::bindDialogTitleBar(&f, "noSuchImage", "noSuchControl");  // missing controls are skipped

  vcl::Panel target;
  int accepted = 0, cancelled = 0;
  app::setDialogCloseHandler([&] { ++accepted; }, nullptr, &target);
  EXPECT_TRUE(target.onKeyDown(&target, VK_RETURN));
  EXPECT_TRUE(target.onKeyDown(&target, VK_ESCAPE));  // handled even without a cancel action
  EXPECT_FALSE(target.onKeyDown(&target, 'A'));
  // The second call replaces the first handler on the same target. Return counted once under the
  // first, its Escape had no action to run, and the Escape after this call counts as the one
  // cancel.
  app::setDialogCloseHandler(
      nullptr, [&] { ++cancelled; }, &target);
  target.onKeyDown(&target, VK_ESCAPE);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(cancelled, 1);
  app::setDialogCloseHandler(nullptr, nullptr, nullptr);
}

// The replacement is a plain function pointer and cannot capture anything, so its counter lives
// outside the test.
int failedCalls = 0;
HRESULT WINAPI failingTaskDialog(const TASKDIALOGCONFIG* c, int*, int*, BOOL*) {
  ++failedCalls;
  EXPECT_EQ(std::wstring(c->pszWindowTitle), L"Ivra");
  EXPECT_EQ(c->dwCommonButtons, TDCBF_OK_BUTTON);
  EXPECT_TRUE(c->dwFlags & TDF_ALLOW_DIALOG_CANCELLATION);
  EXPECT_TRUE(c->dwFlags & TDF_POSITION_RELATIVE_TO_WINDOW);
  // A failure code makes messageBox go on to MessageBoxW, while the checks above have already seen
  // the configuration it passed.
  return E_FAIL;
}

TEST_F(Dialogs, MessageBoxTaskDialogAndFallback) {
  struct Seen {
    bool found = false;
    std::wstring texts;
  };
  auto pressOk = [](Seen* seen) {
    // seen points to a local of the test. It is still alive when the timer fires, because
    // messageBox blocks until the window is closed.
    after(200, [seen] {
      HWND dlg = ctltest::findThreadWindow(L"Ivra");
      seen->found = dlg != nullptr;
      if (!dlg) return;
      seen->texts = ctltest::childTexts(dlg);
      HWND ok = FindWindowExW(dlg, nullptr, L"Button", L"OK");
      if (ok) {
        PostMessageW(ok, BM_CLICK, 0, 0);
      } else {
        // A dialog without a direct child button named OK is closed by the command that such a
        // button would send.
        PostMessageW(dlg, WM_COMMAND, IDOK, 0);
      }
    });
  };
  // Kept so that the end of the test can put it back: the pointer is shared by the whole process,
  // and later tests would otherwise meet the replacement.
  vcl::TaskDialogIndirectFn system = vcl::taskDialogFunction();
  ASSERT_NE(system, nullptr);  // Wine's comctl32 has task dialogs

  Seen task;
  pressOk(&task);
  vcl::messageBox(nullptr, u"Through the task dialog");
  EXPECT_TRUE(task.found);

  failedCalls = 0;
  vcl::taskDialogFunction() = &failingTaskDialog;
  Seen fallback;
  pressOk(&fallback);
  vcl::messageBox(nullptr, u"The task dialog failed");
  // One call shows that the task dialog was tried and not repeated. The text found in the window
  // then proves that the fallback showed the same message.
  EXPECT_EQ(failedCalls, 1);
  EXPECT_TRUE(fallback.found);
  EXPECT_NE(fallback.texts.find(L"The task dialog failed"), std::wstring::npos);

  // A null pointer skips the attempt, so MessageBoxW is reached without any failure code.
  vcl::taskDialogFunction() = nullptr;
  Seen missing;
  pressOk(&missing);
  vcl::messageBox(nullptr, u"No task dialogs here");
  EXPECT_TRUE(missing.found);
  EXPECT_NE(missing.texts.find(L"No task dialogs here"), std::wstring::npos);
  vcl::taskDialogFunction() = system;
}

DWORD seenTaskFlags = 0;
// Returns success without showing anything, so messageBox comes back at once and nobody has to
// press OK.
HRESULT WINAPI recordingTaskDialog(const TASKDIALOGCONFIG* c, int*, int*, BOOL*) {
  seenTaskFlags = c->dwFlags;
  return S_OK;
}

TEST_F(Dialogs, ArabicMessagesReadRightToLeft) {
  vcl::TaskDialogIndirectFn system = vcl::taskDialogFunction();
  vcl::taskDialogFunction() = &recordingTaskDialog;
  // Both languages are tried, so a flag that is always set fails as surely as one that is never
  // set.
  for (int language : {0, 1}) {
    app::uiLanguage = language;
    seenTaskFlags = 0;
    vcl::messageBox(nullptr, u"نص");
    EXPECT_EQ((seenTaskFlags & TDF_RTL_LAYOUT) != 0, language == 1);
    EXPECT_EQ(vcl::messageBoxLanguageFlags(), language == 1 ? UINT(MB_RTLREADING | MB_RIGHT) : 0u);
  }
  vcl::taskDialogFunction() = system;

  // The toolkit's own message dialog: its message starts at the right and reads right to left.
  LONG style = 0, ex = 0;
  onAlert([&](vcl::Form* f) {
    if (vcl::Edit* memo = f->findEdit("mmoMsg")) {
      // The styles are read while the dialog is open, because its windows are gone once
      // showMessageDialog returns. If mmoMsg is missing they stay 0 and the checks at the end
      // fail.
      style = GetWindowLongW(memo->hwnd, GWL_STYLE);
      ex = GetWindowLongW(memo->hwnd, GWL_EXSTYLE);
    }
    key(f, VK_RETURN);
  });
  app::uiLanguage = 1;
  vcl::showMessageDialog(nullptr, u"تعذر حفظ الحساب");
  EXPECT_TRUE(style & ES_RIGHT);
  EXPECT_TRUE(ex & WS_EX_RTLREADING);
}

TEST_F(Dialogs, ToastShowsReplacesWidensAndEnds) {
  vcl::showToast(u"Hello");
  vcl::Form* first = vcl::currentToast();
  ASSERT_NE(first, nullptr);
  // Kept as a bare handle, since the form behind first is replaced by the next toast and must not
  // be used after that.
  HWND firstWindow = first->hwnd;
  const LONG ex = GetWindowLongW(firstWindow, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_LAYERED);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT_TRUE(GetLayeredWindowAttributes(firstWindow, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 190);
  EXPECT_TRUE(IsWindowVisible(firstWindow));
  // A toast must not take the activation from the window the user is working in.
  EXPECT_NE(GetActiveWindow(), firstWindow);
  RECT work{}, r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(firstWindow, &r);
  // Centred in the work area, which leaves out the taskbar, with the same integer division as the
  // expected value.
  EXPECT_EQ(r.left, work.left + ((work.right - work.left) - first->width()) / 2);
  EXPECT_EQ(r.top, work.top + ((work.bottom - work.top) - first->height()) / 2);
  const int narrow = first->width();

  const DWORD start = GetTickCount();
  pumpFor(1200);
  const std::u16string longText(60, u'W');
  vcl::showToast(longText);
  vcl::Form* second = vcl::currentToast();
  const DWORD secondStart = GetTickCount();
  // The new toast destroys the window of the old one; they are not shown side by side.
  EXPECT_FALSE(IsWindow(firstWindow));
  vcl::Label* label = second->findLabel("lblN");
  EXPECT_EQ(label->Caption, longText);
  EXPECT_GT(second->width(), narrow);
  // The form grows with its label and leaves 24 pixels to the right of it.
  EXPECT_EQ(second->width(), label->left() + label->width() + 24);
  // The first toast's time runs out; the second keeps its own.
  pumpFor(int(2700 - (GetTickCount() - start)));
  EXPECT_EQ(vcl::currentToast(), second);
  EXPECT_TRUE(pumpFor(3000, [] { return vcl::currentToast() == nullptr; }));
  // The lower bound catches a second toast that ended early, and the 3000 ms wait above catches
  // one that stays too long.
  EXPECT_GE(GetTickCount() - secondStart, 2400u);
}

TEST_F(Dialogs, ToastSnapshotWhenAsked) {
  const std::wstring path = vcltest::artifactDir() + L"toast_snapshot.png";
  // A file left by an earlier run would let the test pass without a new snapshot.
  DeleteFileW(path.c_str());
  SetEnvironmentVariableW(L"IVRA_TOAST_SNAP", path.c_str());
  vcl::showToast(u"Saved");
  // Cleared right after the call, so that no later toast in this process writes a file.
  SetEnvironmentVariableW(L"IVRA_TOAST_SNAP", nullptr);
  vcltest::Png png;
  // No messages are pumped in between, so showToast must have written the file before it returned.
  ASSERT_TRUE(png.load(path));
  EXPECT_EQ(png.width, vcl::currentToast()->width());
  EXPECT_EQ(png.at(2, 2), 0x303030u);
  // Counts pixels whose lowest byte is above 160. The background has 48 there, so only text can
  // reach it.
  int light = 0;  // the label's white text, smoothed at its edges
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) light += (png.at(x, y) & 0xFF) > 0xA0;
  EXPECT_GT(light, 10);
  vcl::closeToast();
  // Deleted so that the check below can tell a newly written file from the old one.
  DeleteFileW(path.c_str());
  vcl::showToast(u"Not saved");  // without the variable no snapshot is written
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  vcl::closeToast();
}

TEST_F(Dialogs, CaptureProtectionOnRealWindows) {
  vcl::Form top;
  ctltest::makeBlankForm(top, 100, 80);
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, top.hwnd, nullptr, nullptr, nullptr);
  EXPECT_EQ(vcl::setCaptureProtection(child, true), vcl::CaptureResult::Failed);
  // A refused window must not be left with a remembered value.
  EXPECT_EQ(GetPropW(child, L"Ivra.capture.original.v1"), nullptr);
  // The desktop window belongs to another process and is refused like the child.
  EXPECT_EQ(vcl::setCaptureProtection(GetDesktopWindow(), true), vcl::CaptureResult::Failed);
  EXPECT_EQ(vcl::setCaptureProtection(nullptr, true), vcl::CaptureResult::Failed);
  // Nothing has been switched on for this window yet, so there is no affinity to restore.
  EXPECT_EQ(vcl::setCaptureProtection(top.hwnd, false), vcl::CaptureResult::NothingToUndo);
  // Switching on remembers the affinity from before (0, stored as 1) whatever the system does next.
  const vcl::CaptureResult on = vcl::setCaptureProtection(top.hwnd, true);
  std::printf("capture protection here: switching on gives %d, exclusion supported %d\n", int(on),
              int(vcl::captureExclusionSupported()));
  EXPECT_EQ(GetPropW(top.hwnd, L"Ivra.capture.original.v1"), HANDLE(1));
  // Repeating the call gives the same result, and the remembered value stays that of the first
  // call even if the affinity has changed since.
  EXPECT_EQ(vcl::setCaptureProtection(top.hwnd, true), on);
  EXPECT_EQ(GetPropW(top.hwnd, L"Ivra.capture.original.v1"), HANDLE(1));
  const vcl::CaptureResult off = vcl::setCaptureProtection(top.hwnd, false);
  if (on == vcl::CaptureResult::Failed) {
    // Wine's display-affinity functions refuse every affinity: switching off cannot restore
    // either, so it fails too and keeps the remembered value for a later try.
    EXPECT_EQ(off, vcl::CaptureResult::Failed);
    EXPECT_EQ(GetPropW(top.hwnd, L"Ivra.capture.original.v1"), HANDLE(1));
  } else {
    EXPECT_TRUE(on == vcl::CaptureResult::Protected || on == vcl::CaptureResult::Excluded);
    // The affinity was 0 before, so a successful restore reports NothingToUndo and removes the
    // property.
    EXPECT_EQ(off, vcl::CaptureResult::NothingToUndo);
    EXPECT_EQ(GetPropW(top.hwnd, L"Ivra.capture.original.v1"), nullptr);
  }
  DestroyWindow(child);
}

TEST_F(Dialogs, WithoutTheirFormsNothingIsShownOrChosen) {
  // Empties the index, so the forms cannot be found. No timer is set for the dialogs below: one
  // that opened all the same would sit in its loop until the watchdog ended it.
  ASSERT_TRUE(vcl::indexAssetPack(nullptr, 0) == false);  // an empty pack
  std::u16string text = u"kept";
  EXPECT_FALSE(vcl::showMessageDialog(nullptr, u"Hi", u"", u"Second"));
  EXPECT_FALSE(vcl::confirmYesNo(nullptr, u"Sure?"));
  EXPECT_FALSE(vcl::inputBox(nullptr, u"T", u"M", text));
  // The caller's string is untouched when the input box cannot be shown.
  EXPECT_EQ(text, u"kept");
  vcl::Form f;
  EXPECT_FALSE(vcl::prepareAlertForm(f, nullptr, u"T", vcl::AlertKind::Message));
  vcl::showToast(u"Nothing");
  EXPECT_EQ(vcl::currentToast(), nullptr);
  EXPECT_EQ(vcl::findModalForm("TFRMALERT", nullptr), nullptr);
  // Brings the real pack back, as the index is shared with the other tests of this process.
  EXPECT_TRUE(vcl::loadAssetPack());
}

// The two bracketed results tell a clipboard that could not be opened, or one without text, from
// one that holds an empty string.
std::u16string clipboardText() {
  std::u16string out;
  if (!OpenClipboard(nullptr)) return u"<closed>";
  // The handle still belongs to the clipboard, so the text is copied out under the lock and the
  // handle is not freed.
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    if (p) out = p;
    GlobalUnlock(h);
  } else {
    out = u"<none>";
  }
  CloseClipboard();
  return out;
}

TEST_F(Dialogs, ClipboardText) {
  vcl::Form f;
  ctltest::makeBlankForm(f, 50, 50);
  EXPECT_TRUE(app::copyTextToClipboard(f.hwnd, u"copy \u0639\u0631\u0628\u064a"));
  EXPECT_EQ(clipboardText(), u"copy \u0639\u0631\u0628\u064a");
  EXPECT_TRUE(app::copyTextToClipboard(f.hwnd, u""));
  EXPECT_EQ(clipboardText(), u"");
  // Opened without a window, so an attempt to open it for the form's window is refused until
  // CloseClipboard.
  ASSERT_TRUE(OpenClipboard(nullptr));  // held by someone else: copying fails
  EXPECT_FALSE(app::copyTextToClipboard(f.hwnd, u"x"));
  CloseClipboard();
}

}  // namespace
