// The asset pack embedded in the program (RCDATA 100, IPK1 layout): read once at start-up into an
// in-memory index; entries are looked up by their full name ("F:TFRMMAIN", "P:APPICON", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vcl {

// Finds and indexes the program's pack; false (and an empty index) when missing or malformed.
// Windows: RCDATA resource 100 of the program module. Elsewhere (native tests and tools): the file
// that the environment variable IVRA_ASSET_PACK names, read into memory for the life of the process.
bool loadAssetPack();

// Indexes a pack image held in memory; the bytes must stay valid while the index is used. False,
// with an empty index, when the image is not a valid pack. Replaces any earlier index.
bool indexAssetPack(const uint8_t* data, size_t size);

// The bytes of an entry, valid for the life of the process, or null (size set to 0) when absent.
// Names are compared exactly, case-sensitive.
const uint8_t* findAsset(std::string_view fullName, size_t* size = nullptr);

}  // namespace vcl
