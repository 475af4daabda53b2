// The user's own entry tone, "mic-entry.wav" in the data directory: where it lives, whether it is
// there, writing it atomically (a temporary file in the same folder moved over it, so a crash never
// leaves half a tone), removing it, and reading it back for the upload. A POSIX and a Win32 face;
// paths are UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The data directory + the separator + "mic-entry.wav".
std::u16string micEntryTonePath(const std::u16string& dataDir);

// The file exists and is not a directory.
bool hasCustomMicEntryTone(const std::u16string& path);

// Writes the bytes to a new temporary file beside the path, flushes it and moves it over the path;
// on any failure the temporary file is deleted, the old tone stays and the result is false.
bool saveMicEntryTone(const std::u16string& path, std::string_view wav);

// Deletes the file; true when deleted or already absent.
bool removeMicEntryTone(const std::u16string& path);

// The file's bytes when its size is within the tone file limits; empty when missing, too small or
// too large, or on a short read.
std::string readMicEntryToneFile(const std::u16string& path);

// The tone as it is uploaded with a talk request (see entryToneForUpload); empty without one.
std::string loadEntryToneForUpload(const std::u16string& path);

}  // namespace app
