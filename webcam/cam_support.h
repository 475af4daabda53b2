// Shared helpers of the camera code: the camera log, the millisecond clock and the camera cipher
// factory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2ee/frame_crypto.h"

namespace app {

// Appends "hh:mm:ss.mmm app: text\r\n" (local time) to the file named by IVRA_CAM_LOG (1 to 511
// characters, read at each call); writers of all threads are serialised; an unopenable file is skipped.
void camLog(const std::string& text);
// The same line without the "app: " prefix, for the capture's own lines.
void camLogRaw(const std::string& text);

int64_t steadyMs();

// A frame cipher (key index 0) from 32 bytes of camera key material; throws
// std::invalid_argument("Invalid camera key") for any other length. The derivation runs 100000
// PBKDF2 iterations: call it off the UI thread, or use the asynchronous form.
std::shared_ptr<ivra::e2ee::FrameCrypto> makeCameraCrypto(const std::vector<uint8_t>& key);
// Runs makeCameraCrypto on a worker thread of its own and hands the cipher (null when it cannot be
// made) to done through post, which runs done on the caller's thread (the UI thread's posting); a
// result that post drops is wiped with its cipher. The key material is wiped once used.
void makeCameraCryptoAsync(std::vector<uint8_t> key, std::function<void(std::function<void()>)> post,
                           std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done);

}  // namespace app
