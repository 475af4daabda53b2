// The picture self-test (--image-editor-selftest): bounded and full-size decoding of a chat
// picture, the release of cached chat pictures no row uses (held back while a dialog is open),
// and the image editor cropping, rotating, drawing and exporting a JPEG, all without a server.
// IVRA_IMAGE_EDITOR_FIXTURE names a PNG for the two large-export checks (skipped without it).
// Exit code 2 when the report cannot be opened, 1 when a check failed, else 0.
#pragma once

#include <string>

namespace app {

int imageEditorSelfTest(const std::wstring& reportPath);

}  // namespace app
