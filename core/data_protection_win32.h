// The user's data-protection key (DPAPI): blobs that only the same Windows user can open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// Protects bytes under the current user's key, without prompts; nullopt on failure.
std::optional<std::string> protectData(std::string_view plain, const wchar_t* description);

// Opens a blob of protectData; the system's copy of the plain text is wiped before it is freed.
// The caller wipes the result when done. nullopt when the blob does not open.
std::optional<std::string> unprotectData(std::string_view blob);

}  // namespace app
