// The asset pack embedded in the program (RCDATA 100, IPK1 layout): read once at start-up into an
// in-memory index; entries are looked up by their full name ("F:TFRMMAIN", "P:APPICON", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vcl {

// Finds and indexes the program's pack; false (and an empty index) when missing or malformed.
bool loadAssetPack();

// The bytes of an entry, valid for the life of the process, or null (size set to 0) when absent.
const uint8_t* findAsset(std::string_view fullName, size_t* size = nullptr);

}  // namespace vcl
