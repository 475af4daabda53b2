// The two windows of the self-update, built in code: the prompt that offers the required update
// and the download window with its progress. Building creates the window only; the caller runs it
// modally (vcl::Form::showModal) and wires what its buttons do beyond the prompt's decision.
// Texts follow app::settings.language at the moment they are set. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "toolkit/form.h"
#include "update/update_texts.h"

namespace vcl {
class Button;
class Label;
class ProgressMarquee;
}  // namespace vcl

namespace app {

inline constexpr UINT_PTR kDownloadTimer = 7401;  // progress refresh of the download window

// The prompt over owner for the offered version: the default button ends the modal loop with 1
// ("Click to update", or "Open Ivra website" when not installable), "Close Ivra" and any other
// way of closing with 0. False when the window could not be created.
struct UpdatePrompt {
  vcl::Form form;
  vcl::Label* message = nullptr;
  vcl::Button* actionButton = nullptr;
  vcl::Button* closeButton = nullptr;
};
bool showUpdatePrompt(UpdatePrompt& prompt, HWND owner, const std::u16string& version, bool installable);

// The download window over owner for an installer of totalBytes, showing the progress of 0 bytes.
// Its close button does nothing until the caller assigns its onClick. False when the window could
// not be created.
struct DownloadWindow {
  vcl::Form form;
  vcl::Label* status = nullptr;
  vcl::Label* progressText = nullptr;
  vcl::ProgressMarquee* progressBar = nullptr;
  vcl::Button* closeButton = nullptr;
  uint32_t totalBytes = 0;
};
bool buildDownloadWindow(DownloadWindow& window, HWND owner, uint32_t totalBytes);

// The bar and text for received of the window's total bytes; all of it turns the status to
// "Verifying the update file…".
void showDownloadProgress(DownloadWindow& window, uint32_t received);
void setDownloadStatus(DownloadWindow& window, UpdateText text);

}  // namespace app
