// The self-update's texts in English and Arabic. Each is chosen by a language value at the moment
// it is shown: 1 Arabic, anything else English.
#pragma once

#include <string>
#include <string_view>

namespace app {

enum class UpdateText {
  PromptCaption,    // the prompt's caption
  UpdateButton,     // the prompt's button when the program can install updates
  WebsiteButton,    // the prompt's button when it cannot
  CloseButton,      // "Close Ivra", on the prompt and the download window
  DownloadCaption,  // the download window's caption
  Downloading,      // status while receiving
  Verifying,        // status once every byte arrived
  NotVerified,      // status: the download was refused
  FileUnavailable,  // status: the staged file could not be opened again
  NotInstalled,     // status: re-reading, the signer or the start of the installer failed
  WindowFailed,     // message box when a window of the update cannot be created (English only)
};

std::u16string updateText(UpdateText which, int language);

// The prompt's message for the offered version: installable (the program is signed and downloads
// the installer itself) or not (the user is sent to the website).
std::u16string updatePromptMessage(std::u16string_view version, bool installable, int language);

}  // namespace app
