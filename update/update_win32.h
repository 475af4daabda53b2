// The self-update as the rest of the program calls it: the checker that asks the releases list
// once a minute while the lobby runs, the room windows the prompt may go over, and the update
// self-test. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "update/update_release.h"

namespace app {

// Starts the checks on the lobby window (timer 7402, every 60 s, and one check at once).
void startUpdateChecks(HWND lobbyWindow);
// Stops them; a release reply still under way is dropped.
void stopUpdateChecks();
// Adds (add true) or removes a room window the update prompt may be shown over.
void registerUpdateWindow(HWND window, bool add);

// One check now: asks the releases list unless a check or prompt runs or the API base address is
// not https. The timer's callback.
void checkForUpdate();
// The reply of the releases list: prompts for a newer valid release over the owner window and
// ends the program unless the user chose to install it.
void onReleases(const net::Reply& reply);
// The window the prompt goes over, found from start (the foreground window); null when none.
HWND findUpdateOwner(HWND start);
// Downloads the offered installer with the download window over owner, verifies it and hands it
// over; the program ends afterwards whatever happened. signer is the running program's signer hash.
void downloadUpdate(const ReleaseOffer& offer, HWND owner, const std::string& signer);

// The lobby window the checker runs on, and makes it the prompt's owner of last resort (the
// self-test uses it without starting the checks).
void setUpdateLobbyWindow(HWND lobbyWindow);

// --windows-update-selftest: exit code 0 when every check passed, 1 when one failed, 2 when the
// report file cannot be created.
int windowsUpdateSelfTest(const std::wstring& reportPath);

}  // namespace app
