// The last step of the self-update on the UI thread: the staged installer is read again under a
// lock, checked once more (size, digest, signer) and started with the silent-install switches.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "update/update_staging.h"

namespace app {

inline constexpr wchar_t kInstallerArguments[] =
    L"/SILENT /CLOSEAPPLICATIONS /NORESTARTAPPLICATIONS /NORESTART /IVRARELAUNCH=1";

enum class InstallOutcome {
  Started,          // the installer runs; the record no longer deletes its file
  NotStaged,        // the download was refused before it was written
  FileUnavailable,  // the staged file is gone or locked
  Refused,          // size, digest or signer differ, or the installer could not be started
};

// Opens the staged file for reading with others locked out of writing, requires its size, the
// bytes read and their SHA-256 to match, and its signer hash to equal signer (which must be a
// valid hash), then starts it ("open", the silent-install arguments, owner window owner). The
// file stays open until after the start.
InstallOutcome verifyAndStartInstaller(Download& record, uint32_t expectedBytes, std::string_view expectedSha,
                                       std::string_view signer, HWND owner);

}  // namespace app
