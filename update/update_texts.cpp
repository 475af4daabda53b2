/*
 * Supplies the wording of the update dialogs from literals in the code. Fixed texts are picked by
 * an enumerator, while the prompt's message is built around the offered version. Both functions
 * take the language as an argument and keep no state, so a caller that wants another language has
 * to ask again.
 */
#include "update/update_texts.h"

namespace app {

// Each case returns and there is no default, so a new enumerator needs its own case or its text
// comes out empty.
std::u16string updateText(UpdateText which, int language) {
  const bool ar = language == 1;
  switch (which) {
    case UpdateText::PromptCaption: return ar ? u"تحديث Ivra مطلوب" : u"Ivra update required";
    case UpdateText::UpdateButton: return ar ? u"انقر للتحديث" : u"Click to update";
    case UpdateText::WebsiteButton: return ar ? u"افتح موقع إيفرا" : u"Open Ivra website";
    case UpdateText::CloseButton: return ar ? u"إغلاق البرنامج" : u"Close Ivra";
    case UpdateText::DownloadCaption: return ar ? u"تحديث Ivra" : u"Ivra update";
    case UpdateText::Downloading: return ar ? u"جارٍ تنزيل تحديث Ivra…" : u"Downloading the Ivra update…";
    case UpdateText::Verifying: return ar ? u"جارٍ التحقق من ملف التحديث…" : u"Verifying the update file…";
    case UpdateText::NotVerified:
      return ar ? u"تعذر تنزيل تحديث سليم. أعد فتح Ivra وحاول مجددًا."
                : u"The update could not be verified. Restart Ivra to retry.";
    case UpdateText::FileUnavailable: return ar ? u"تعذّر فتح ملف التحديث." : u"Update file unavailable.";
    case UpdateText::NotInstalled:
      return ar ? u"تعذّر تثبيت التحديث. نزّله من موقع إيفرا الرسمي."
                : u"The update could not be installed. Download it from the official Ivra website.";
    case UpdateText::WindowFailed: return u"Unable to open the Ivra update window.";
  }
  // Reached only by a value that matches no case.
  return {};
}

std::u16string updatePromptMessage(std::u16string_view version, bool installable, int language) {
  // Copied into a string because the joins below use operator+, which does not take a view.
  std::u16string v(version);
  // The four messages differ by language and by whether the program installs the update itself.
  if (language == 1)
    return installable
               ? u"يتوفر تحديث Ivra " + v +
                     u". يلزم التحديث للمتابعة.\n\nسيُحمّل التحديث ويُثبّت تلقائيًا. سيُفتح Ivra من جديد عند انتهاء التثبيت."
               : u"يتوفر تحديث Ivra " + v + u". نزّل التحديث من موقع إيفرا الرسمي للمتابعة.";
  return installable ? u"Ivra " + v +
                           u" is required to continue.\n\nThe update will download and install automatically. Ivra "
                           u"will reopen when installation finishes."
                     : u"Ivra " + v + u" is available. Download the update from the official Ivra website to continue.";
}

}  // namespace app
