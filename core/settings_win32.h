// The settings file and the data directory on Windows: where the per-user files live, reading a
// whole file, the atomic replace every persistent file uses, loading and saving app::settings,
// and restarting the program after a language change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The folder IVRA_DATA_DIR names (any Windows path, absolute or relative to the working folder),
// else the Ivra folder in the user's application-data folder ("." standing in when that is
// unavailable); created when missing, together with missing folders above it.
std::wstring dataDir();
// Whether a file can be created in the data directory: when not, nothing the program saves
// (settings, device identity, language choice, saved accounts) is kept.
bool dataDirWritable();
// The data directory followed by "\ivra.cfg".
std::wstring settingsPath();

// The whole file; empty when it cannot be opened.
std::string readFile(const std::wstring& path);

enum class ReadStatus { Ok, Missing, TooLarge, Failed };
// The whole file when it has at most maxBytes; the status tells a missing file from one that
// could not be read.
std::string readFileLimited(const std::wstring& path, size_t maxBytes, ReadStatus& status);

// Writes "<path>.tmp", flushes it and moves it over path with write-through; on any failure the
// temporary file is deleted, the target is left as it was and the result is false.
bool writeFileAtomic(const std::wstring& path, std::string_view bytes);

// Resets and reads the settings file into app::settings; makes and saves a missing client id or
// rejoin secret (and a secret found in the clear, so it is stored protected).
void loadSettings();
// Writes app::settings to the settings file; a failed write is not reported.
void saveSettings();

// Up to 48 most-used emoji codes of app::settings.
std::vector<int> mostUsedEmoji();

// Starts the program again with the switches that matter to it (the API server and, when given,
// the room whose login the restarted program continues to; see restartArguments) and ends this
// process with exit code 0.
[[noreturn]] void restartApplication(std::u16string_view continueLoginRoomKey = {});

// The emoji codes the settings keep. Until the toolkit's emoji table is linked this answers
// from the same fixed code list.
extern bool (*knownEmojiForSettings)(int code);

}  // namespace app
