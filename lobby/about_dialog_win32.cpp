/*
 * Builds two modal windows as forms on the stack, wires their controls with closures and blocks in
 * showModal until they close. The About window loads a form from the pack, hides what that form
 * brings, shows two of its controls again and adds its own text rows; the notices window starts
 * blank and is filled from a JSON asset. Web and mail rows go through the replaceable
 * openAboutLink, while the last link opens the notices window on top of the About one. The
 * callbacks hold references to locals, which works because the functions do not return before the
 * modal loop ends.
 */
#include "lobby/about_dialog_win32.h"

#include <shellapi.h>

#include <string_view>
#include <vector>

#include "base/text_win32.h"
#include "core/display_texts_win32.h"
#include "core/service_site.h"
#include "graphics/bitmap.h"
#include "lobby/legal_notices.h"
#include "lobby/lobby_texts.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

// The shell picks the program from the target itself: a web address goes to the default browser, a
// mailto: target to the mail program.
std::function<void(const std::wstring&)> openAboutLink = [](const std::wstring& target) {
  ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
};

namespace {

constexpr int kCrHandPoint = -21;

// A row is 408 pixels wide from x = 16, so it ends at 424 and leaves 16 on the right of the
// 440-pixel window. The form's font is copied before its height changes, so callers can restyle
// the returned label without touching the form.
vcl::Label* addLine(vcl::Form& form, int y, const std::u16string& text) {
  vcl::Label* label = vcl::addLabel(&form, 16, y, 408, 25);
  label->Transparent = true;
  label->AutoSize = false;
  label->Alignment = vcl::TextAlignment::Center;
  label->ownFont = true;
  label->Font = form.Font;
  label->Font.height = -14;
  label->setCaption(text);
  return label;
}

vcl::Label* addLink(vcl::Form& form, int y, const std::u16string& text, std::function<void()> open) {
  vcl::Label* link = addLine(form, y, text);
  link->Font.color = vcl::rgb(0, 80, 200);
  link->Font.underline = true;
  link->Cursor = kCrHandPoint;
  link->onClick = [open = std::move(open)](vcl::Ctl*) { open(); };
  return link;
}

// The closure owns its target, as callers pass temporary strings. openAboutLink is looked up at
// the click, so a replacement set after the dialog was built still takes effect, and an empty one
// makes the click do nothing.
std::function<void()> opener(std::wstring target) {
  return [target = std::move(target)] {
    if (openAboutLink) openAboutLink(target);
  };
}

void styleOkButton(vcl::GlossyBtn* button, const std::u16string& caption) {
  // Numeric colours are 0x00BBGGRR: 0x00696F20 is red 0x20, green 0x6F, blue 0x69, a dark teal.
  button->Color = 0x00696F20;
  button->ColorFrame = 0x00404410;
  button->ColorDown = 0x00484C14;
  button->Flat = false;
  button->Glossy = false;
  button->ShadowStyle = vcl::ShadowStyle::None;
  button->TextAlign = vcl::TextAlignment::Center;
  button->ownFont = true;
  button->Font.name = u"Tahoma";
  button->Font.height = -13;
  button->Font.bold = true;
  button->Font.color = vcl::rgb(255, 255, 255);
  button->solidFace = true;  // white on the dark face, not on a pale blend of it
  button->setCaption(caption);
}

}  // namespace

void showAboutDialog(HWND owner) {
  const bool ar = uiLanguage == 1;
  vcl::Form form;
  if (!form.loadFromPack("TFRMLOBBYABOUT", owner)) return;
  form.Caption = lobby_text::aboutCaption(ar);
  SetWindowTextW(form.hwnd, toWide(form.Caption).c_str());
  form.setClientSize(440, 430);
  // Must run before the rows are added, or they would be hidden too. Of the loaded controls, just
  // Image1 and btnCancel are made visible again.
  for (auto& child : form.children) child->setVisible(false);

  if (auto* logo = form.findImage("Image1")) {
    logo->picture = vcl::getPackBitmap("IVRA_LOGO");
    logo->Center = logo->Stretch = logo->Proportional = true;
    // 130 wide in a 440-pixel client area: (440 - 130) / 2 = 155 centres it. It ends at y = 100,
    // above the first row at 108.
    logo->setBounds(155, 10, 130, 90);
    logo->setVisible(true);
  }

  const std::wstring site = utf8ToWide(kServiceSiteUrl);
  const std::wstring mail = utf8ToWide(kSupportMailAddress);
  addLine(form, 108, lobby_text::productLine(ar));
  addLine(form, 137, lobby_text::versionLine(fromWide(appVersion()), ar));
  addLink(form, 174, fromWide(site), opener(site + L"/"));
  addLink(form, 204, fromWide(mail), opener(L"mailto:" + mail));
  addLink(form, 244, lobby_text::termsOfUse(ar), opener(site + L"/conditions/"));
  addLink(form, 274, lobby_text::childSafety(ar), opener(site + L"/conditions/#safety"));
  addLink(form, 304, lobby_text::privacyPolicy(ar), opener(site + L"/privacy/"));
  // The handle is copied for the closure so that the notices window is owned by the About window
  // and not by the lobby behind it.
  HWND aboutWindow = form.hwnd;
  addLink(form, 334, lobby_text::legalNotices(ar), [aboutWindow] { showLegalNotices(aboutWindow); });
  SYSTEMTIME now{};
  GetLocalTime(&now);
  vcl::Label* rights = addLine(form, 362, lobby_text::rightsLine(now.wYear, ar));
  rights->Font.height = -12;
  rights->Font.color = vcl::rgb(128, 128, 128);

  if (auto* ok = form.findGlossyBtn("btnCancel")) {
    // 332 + 92 = 424, the right edge of the text rows.
    ok->setBounds(332, 385, 92, 32);
    styleOkButton(ok, lobby_text::ok(ar));
    ok->setVisible(true);
    ok->onClick = [&form](vcl::Ctl*) { form.endModal(0); };
  }
  // OK is the dialog's only button: Enter takes it, and Escape closes as well.
  form.onFormKeyDown = [&form](int key) {
    if (key != VK_RETURN && key != VK_ESCAPE) return false;
    form.endModal(0);
    return true;
  };
  form.realign();
  form.showModal(owner);
}

void showLegalNotices(HWND owner) {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("L:LEGAL_NOTICES", &size);
  if (!bytes) return;
  // Declared before the form, so it is destroyed after it: the chooser's callback keeps a
  // reference to this vector.
  const std::vector<LegalNotice> notices =
      parseLegalNotices(std::string_view(reinterpret_cast<const char*>(bytes), size));
  if (notices.empty()) return;

  const bool ar = uiLanguage == 1;
  vcl::installControlClasses();
  vcl::Form form;
  form.initBlank(lobby_text::legalNotices(ar), 640, 460, vcl::FormBorderStyle::Sizeable, vcl::kAllBorderIcons);
  form.Position = vcl::FormPosition::OwnerCenter;
  form.Color = vcl::rgb(255, 255, 255);

  auto* chooser = vcl::addControl<vcl::Combo>(&form, 12, 12, 616, 23);
  chooser->style = vcl::ComboStyle::DropDownList;
  chooser->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right;
  // Titles go in unsorted and unfiltered, so a chooser index is also the index into notices.
  for (const LegalNotice& n : notices) chooser->items.push_back(n.title);
  chooser->ItemIndex = 0;

  vcl::Edit* memo = vcl::addEdit(&form, 12, 47, 616, 358);
  memo->memo = true;
  memo->ReadOnly = true;
  memo->scrollBars = vcl::ScrollBar::Vertical;
  // Anchored to all four sides, the text takes up the change when the window is resized; the
  // chooser stretches only in width and OK stays in the bottom right corner.
  memo->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;

  vcl::GlossyBtn* ok = vcl::addGlossyBtn(&form, 536, 415, 92, 32);
  ok->Anchors = vcl::Anchor::Right | vcl::Anchor::Bottom;
  styleOkButton(ok, lobby_text::ok(ar));
  ok->onClick = [&form](vcl::Ctl*) { form.endModal(0); };

  auto showNotice = [&notices, memo](int index) {
    // Also covers a negative index, which a combo box gives when nothing is chosen.
    if (index < 0 || size_t(index) >= notices.size()) return;
    memo->setText(memoText(notices[size_t(index)].text));
    // Puts the caret at the start with nothing selected, so a newly chosen notice begins
    // unselected. The message needs a native window.
    if (memo->hwnd) SendMessageW(memo->hwnd, EM_SETSEL, 0, 0);
  };
  chooser->onChange = [chooser, showNotice](vcl::Ctl*) { showNotice(chooser->itemIndex()); };

  form.realign();
  if (!form.createWindow(owner)) return;
  showNotice(0);
  form.centerOver(owner);
  form.showModal(owner);
}

}  // namespace app
