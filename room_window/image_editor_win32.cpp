// The picture editor window: the editor page in a browser view with Send and Cancel; Send
// collects the page's JPEG export (image_editor.cpp) and ends the editor with it.
#include <windows.h>

#include "base/text.h"
#include "base/text_win32.h"
#include "browser/html_request_table.h"
#include "core/settings_win32.h"
#include "resources/language.h"
#include "room_dialogs/image_editor.h"
#include "room_window/room_win32.h"
#include "shell/capture_protection.h"
#include "shell/dialogs.h"
#include "shell/html_view.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"

namespace app {

namespace {

constexpr unsigned kCropTestTimer = 43;
// Fifteen seconds for the whole scripted run, after which the editor ends as failed instead of
// waiting for ever.
constexpr unsigned kCropTestMs = 15000;

// Language 1 takes the Arabic text, any other value the English one.
std::u16string pick(const char16_t* english, const char16_t* arabic) { return uiLanguage == 1 ? arabic : english; }

// The editor's own check: drags the crop box's right edge from the picture's right side 40 pixels
// in, applies the crop, rotates, draws a stroke, and posts "verify-ok" when the picture then has
// the expected size (or "verify-failed").
constexpr char kCropTestScript[] = R"JS((function () {
  const post = (t) => chrome.webview.postMessage(t);
  try {
    const view = document.getElementById('view');
    const before = window.ivraEditorState();
    const r = view.getBoundingClientRect();
    const sx = r.width / view.width, sy = r.height / view.height;
    const fire = (type, x, y) => view.dispatchEvent(new PointerEvent(type,
        { clientX: r.left + x * sx, clientY: r.top + y * sy, pointerId: 1, bubbles: true, isPrimary: true }));
    const y = before.height / 2;
    fire('pointerdown', before.width - 1, y);
    fire('pointermove', before.width - 41, y);
    fire('pointerup', before.width - 41, y);
    const cropped = window.ivraEditorState();
    if (cropped.box.right !== before.width - 40 || cropped.box.left !== 0) throw new Error('crop edge');
    document.getElementById('apply').click();
    document.getElementById('rotate').click();
    document.getElementById('draw').click();
    fire('pointerdown', 10, 10);
    fire('pointermove', 30, 30);
    fire('pointerup', 30, 30);
    const after = window.ivraEditorState();
    const ok = after.width === before.height && after.height === before.width - 40 && after.undo === 3;
    post(ok ? 'verify-ok' : 'verify-failed');
  } catch (e) {
    post('verify-failed');
  }
})();)JS";

void styleButton(vcl::GlossyBtn* b, uint32_t accent) {
  b->TextAlign = vcl::TextAlignment::Center;
  b->ShadowStyle = vcl::ShadowStyle::None;
  b->ownFont = true;
  b->Font.name = u"Tahoma";
  b->Font.height = -12;
  b->Font.bold = true;
  b->Color = accent;
  b->ColorFrame = accent;
  b->solidFace = true;
  b->Glossy = true;
  b->Flat = false;
  b->SingleBorder = true;
  b->ParentColor = false;
}

}  // namespace

// bytes and type are both input and output: they are replaced by the JPEG only when this returns
// true, and keep their old values on cancel or failure. cropTest drives the page by script under a
// time limit; autoExport sends the picture as soon as the page is ready and takes precedence over
// the crop script.
bool RoomWin::showImageEditor(std::vector<uint8_t>& bytes, std::string& type, bool cropTest, bool autoExport) {
  if (!form) return false;
  // These bounds stay in use if the work area query fails.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const ClientSize size = imageEditorClientSize(work.right - work.left, work.bottom - work.top);
  // A non-empty current tab makes the editor confidential; capture protection needs a window
  // handle, so it is applied after createWindow.
  const bool confidential = !model.currentTab.empty();

  vcl::Form f;
  f.initBlank(pick(u"Edit picture", u"تعديل الصورة"), size.width, size.height, vcl::FormBorderStyle::Sizeable,
              vcl::BorderIcon::SystemMenu);
  f.Position = vcl::FormPosition::OwnerCenter;
  f.Color = 0xF6F6F4;
  // The view leaves 8 pixels at the left, top and right, and 56 at the bottom for the buttons.
  HtmlView* view = vcl::addHtmlView(&f, 8, 8, size.width - 16, size.height - 64);
  view->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  const uint32_t accent = themePalette.taken ? themePalette.colours[kThemeAccent] : kEditorDefaultAccent;
  // With a width of 104 this leaves 12 pixels at the right edge; Cancel at width - 232 ends at
  // width - 128, leaving the same 12 between the buttons.
  vcl::GlossyBtn* send = vcl::addGlossyBtn(&f, size.width - 116, size.height - 45, 104, 32);
  send->name = "ImageEditorSend";
  send->Anchors = vcl::Anchor::Right | vcl::Anchor::Bottom;
  styleButton(send, accent);
  send->setCaption(tr(u"Send"));
  // Stays disabled until the page reports Ready, as there is nothing to export before that.
  send->Enabled = false;
  // Cloned after Send is styled so that both look alike; Enabled is then set explicitly because
  // Send is disabled at this point.
  vcl::GlossyBtn* cancel = vcl::cloneGlossyButton(send, &f, size.width - 232, tr(u"Cancel"));
  cancel->name = "ImageEditorCancel";
  cancel->Enabled = true;
  // These controls are made in code, so they are entered in the form's name table by hand.
  for (vcl::Ctl* c : {static_cast<vcl::Ctl*>(send), static_cast<vcl::Ctl*>(cancel)}) f.nameMap[c->name] = c;
  if (!f.createWindow(form->hwnd)) return false;
  if (confidential) vcl::setCaptureProtection(f.hwnd, true);

  // A large picture is served to the page from memory instead of riding in the page text.
  if (!editorPictureInline(bytes.size()))
    view->setMemoryFile(std::string(kPageOrigin) + std::string(kEditorPicturePath), editorPictureType(type),
                        std::string(bytes.begin(), bytes.end()));
  // Comes after the memory file is registered, so the picture is already there when the page asks
  // for it.
  view->setPage(imageEditorPage(type, bytes.data(), bytes.size(), accent, uiLanguage == 1));
  applyThemeColours(f);
  // Runs after the theme pass so that the captions end up black, whatever colour the theme gave
  // them.
  for (vcl::GlossyBtn* b : {send, cancel}) {
    b->Font.color = 0;
    b->disabledTextColor = 0;
  }
  // The check of the editor's self-test: the buttons carry the room's accent.
  if (cropTest && themePalette.taken && (send->Color != accent || cancel->Color != accent)) return false;

  ImageEditorExchange exchange;
  // Outside the crop test there is nothing to verify, so Done may end the editor at once; in the
  // test it must wait for the script's verdict.
  bool verified = !cropTest;
  bool scripted = false;
  // Send is disabled first so a second press cannot start another export, and the exchange is told
  // before the script runs so that it is prepared for the page's messages.
  const auto startExport = [&] {
    send->Enabled = false;
    send->invalidate();
    exchange.startExport();
    view->runScript("ivraExport()");
  };
  const auto handle = [&](EditorEvent event) {
    switch (event) {
      case EditorEvent::Ready:
        send->Enabled = true;
        send->invalidate();
        // An immediate export wins over the crop check: the picture goes out as it came.
        if (autoExport && !scripted) {
          scripted = true;
          // The crop script is skipped on this path, so its verdict is taken as given; otherwise
          // Done would never close the editor.
          verified = true;
          startExport();
        } else if (cropTest && !scripted) {
          scripted = true;
          view->runScript(kCropTestScript);
        }
        break;
      case EditorEvent::Failure:
        // An unattended run has nobody to dismiss a message box, so it ends as failed. In normal
        // use Send is enabled again and the user can retry.
        if (cropTest || autoExport) {
          f.endModal(0);
          break;
        }
        send->Enabled = true;
        send->invalidate();
        showMessage(pick(u"Could not prepare the image. Try cropping it or choose another image.",
                         u"تعذّر تجهيز الصورة للإرسال. جرّب قصّها أو اختر صورة أخرى."),
                    pick(u"Send image", u"إرسال صورة"), f.hwnd);
        break;
      case EditorEvent::Done:
        // Only this path ends the dialog with 1, the result that lets the JPEG be taken over
        // below.
        if (verified) f.endModal(1);
        break;
      case EditorEvent::None: break;
    }
  };
  view->onReady = [&](bool ok) {
    // A browser view that fails to start takes the same route as a failed export.
    if (!ok) handle(exchange.onViewFailed());
  };
  view->onWebMessage = [&](const std::string& message) {
    // The script's verdicts are caught here, before the exchange, which gets only the editor's own
    // messages during a test.
    if (cropTest && message == "verify-failed") return f.endModal(0);
    if (cropTest && message == "verify-ok") {
      verified = true;
      // A picture of the page after the crop, then the export as if Send was pressed.
      view->capturePng(fromWide(dataDir()) + u"\\image-editor-crop.png", [&](bool) { startExport(); });
      return;
    }
    handle(exchange.onMessage(message));
  };
  send->onClick = [&](vcl::Ctl*) { startExport(); };
  cancel->onClick = [&](vcl::Ctl*) { f.endModal(0); };
  if (cropTest) {
    // Ends the test when the timer fires; returning false leaves each message to the form's normal
    // handling.
    f.onMessage = [&](unsigned msg, WPARAM wParam, LPARAM, LRESULT&) {
      if (msg == WM_TIMER && wParam == kCropTestTimer) f.endModal(0);
      return false;
    };
    f.setTimer(kCropTestTimer, kCropTestMs);
  }
  f.realign();
  vcl::syncFormNatives(&f);
  // The handlers above hold references to locals of this function, and those stay alive while this
  // modal loop runs.
  const int result = runDialogModal(f, form->hwnd);
  // Done before the result is examined, so the served picture is dropped after a cancel as well as
  // after an export.
  view->clearMemoryFiles();
  // A result of 1 without any JPEG data still counts as failure, so the caller's picture is not
  // replaced by an empty one.
  if (result != 1 || exchange.jpeg().empty()) return false;
  bytes = exchange.jpeg();
  type = "image/jpeg";
  return true;
}

}  // namespace app
