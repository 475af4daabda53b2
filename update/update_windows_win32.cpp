/*
 * Builds the update prompt and the download window and keeps the latter's bar and texts current.
 * Both builders fill a form the caller owns and create its window without running it; the caller
 * then calls showModal. The prompt ends itself with 1 for the action button and 0 for closing,
 * while the download window leaves its button to the caller. Progress updates need the controls
 * and the total size that buildDownloadWindow stores.
 */
#include "update/update_windows_win32.h"

#include "core/settings.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "update/update_progress.h"

namespace app {

namespace {

constexpr vcl::Color kBarColor = RGB(0, 123, 105);

// Read anew on each call, so a later status follows the current setting while captions keep the
// language they were built in.
int language() { return app::settings.language; }

vcl::Font fontOf(int height, bool bold = false) {
  vcl::Font f;
  f.name = u"Tahoma";
  f.height = height;
  f.bold = bold;
  return f;
}

// The box keeps the given size and long text wraps inside it, so the dialogs' layout is the same
// in both languages.
vcl::Label* addText(vcl::Ctl* parent, int left, int top, int width, int height, const vcl::Font& font) {
  vcl::Label* label = vcl::addLabel(parent, left, top, width, height);
  label->AutoSize = false;
  label->Transparent = true;
  label->WordWrap = true;
  label->ownFont = true;
  label->Font = font;
  return label;
}

vcl::Button* addPushButton(vcl::Ctl* parent, int left, int top, int width, int height, const std::u16string& caption) {
  vcl::Button* button = vcl::addButton(parent, left, top, width, height);
  button->Caption = caption;
  button->ownFont = true;
  button->Font = fontOf(-14);
  return button;
}

// A dialog form centred over its owner that keeps the owner disabled while it runs.
void initDialog(vcl::Form& form, const std::u16string& caption, int width, int height) {
  vcl::installControlClasses();
  form.initBlank(caption, width, height, vcl::FormBorderStyle::Dialog, {});
  form.Position = vcl::FormPosition::OwnerCenter;
  form.forceOwnerDisable = true;
}

}  // namespace

bool showUpdatePrompt(UpdatePrompt& prompt, HWND owner, const std::u16string& version, bool installable) {
  const int lang = language();
  vcl::Form& form = prompt.form;
  initDialog(form, updateText(UpdateText::PromptCaption, lang), 440, 210);
  prompt.message = addText(&form, 20, 18, 400, 125, fontOf(-16));
  prompt.message->Alignment = lang == 1 ? vcl::TextAlignment::Right : vcl::TextAlignment::Left;
  prompt.message->Caption = updatePromptMessage(version, installable, lang);
  prompt.actionButton = addPushButton(
      &form, 230, 155, 190, 38, updateText(installable ? UpdateText::UpdateButton : UpdateText::WebsiteButton, lang));
  prompt.actionButton->Default = true;
  prompt.closeButton = addPushButton(&form, 20, 155, 190, 38, updateText(UpdateText::CloseButton, lang));
  // The handlers keep a plain pointer to the form inside prompt, so prompt must outlive the
  // dialog.
  vcl::Form* f = &form;
  prompt.actionButton->onClick = [f](vcl::Ctl*) { f->endModal(1); };
  prompt.closeButton->onClick = [f](vcl::Ctl*) { f->endModal(0); };
  // Enter takes the default button; Escape closes like the close box (0).
  form.onFormKeyDown = [f](int key) {
    // Gives the same result as clicking the action button. Other keys return false, which reports
    // them as not handled.
    if (key == VK_RETURN)
      f->endModal(1);
    else if (key == VK_ESCAPE)
      f->endModal(0);
    else
      return false;
    return true;
  };
  return form.createWindow(owner);
}

bool buildDownloadWindow(DownloadWindow& window, HWND owner, uint32_t totalBytes) {
  const int lang = language();
  vcl::Form& form = window.form;
  window.totalBytes = totalBytes;
  initDialog(form, updateText(UpdateText::DownloadCaption, lang), 460, 194);
  window.status = addText(&form, 24, 22, 412, 50, fontOf(-17, true));
  window.status->Alignment = lang == 1 ? vcl::TextAlignment::Right : vcl::TextAlignment::Left;
  window.status->Caption = updateText(UpdateText::Downloading, lang);
  window.progressBar = vcl::addControl<vcl::ProgressMarquee>(&form, 24, 80, 412, 12);
  window.progressBar->marquee = false;
  window.progressBar->running = false;
  window.progressBar->Color = kBarColor;
  window.progressBar->Max = 100;
  window.progressText = addText(&form, 24, 103, 412, 24, fontOf(-15));
  window.progressText->WordWrap = false;
  window.progressText->Alignment = vcl::TextAlignment::Center;
  // In Arabic the button spans 256 to 436, ending at the right edge of the texts (24 + 412); in
  // English it starts at their left edge.
  window.closeButton =
      addPushButton(&form, lang == 1 ? 256 : 24, 141, 180, 34, updateText(UpdateText::CloseButton, lang));
  if (!form.createWindow(owner)) return false;
  // Called once the window exists, and after totalBytes is set, so the dialog opens with its zero
  // text in place.
  showDownloadProgress(window, 0);
  return true;
}

void showDownloadProgress(DownloadWindow& window, uint32_t received) {
  const UpdateProgress p = updateProgress(received, window.totalBytes);
  // The bar is repainted only when the whole percentage changes; the byte counts below are set on
  // every call.
  if (window.progressBar->Position != p.percent) {
    window.progressBar->Position = p.percent;
    window.progressBar->invalidate();
  }
  window.progressText->setText(p.text);
  // Replaces the downloading status as soon as the last byte is counted; a later setDownloadStatus
  // call can still replace it.
  if (p.complete) setDownloadStatus(window, UpdateText::Verifying);
}

void setDownloadStatus(DownloadWindow& window, UpdateText text) {
  window.status->setText(updateText(text, language()));
}

}  // namespace app
