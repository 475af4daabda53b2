// Staging of a downloaded installer: the checks a reply must pass before its bytes are written,
// and the record of the file written. Runs on the HTTP request's worker thread, before the reply
// reaches the UI thread, which then reads the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/net_reply.h"

namespace app {

// One download's staged installer. Destroying the record deletes the file at stagedPath unless
// stagedPath was cleared (the installer was started and owns its file from then on).
struct Download {
  std::u16string stagedPath;  // empty when no file was created
  bool staged = false;        // the whole installer was written, flushed and closed

  Download() = default;
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
};

enum class StageOutcome {
  Staged,
  TransportFailed,  // no complete reply
  NotOk,            // status other than 200, redirects included
  WrongSize,        // body length differs from the expected size
  BadExpectedDigest,
  DigestMismatch,
  NotExecutable,  // no "MZ" at the start
  NoRandom,       // the random file name could not be drawn
  FolderFailed,   // the updates folder could not be made
  CreateFailed,   // the new file could not be created
  WriteFailed,    // writing, flushing or closing failed
};

// Checks the reply in this order: transport success, status exactly 200, body length equal to
// expectedBytes, expectedSha a lower-case hex SHA-256, the body's SHA-256 equal to it, "MZ" at the
// start. Then creates the folder "updates" in dataDir and a new file "Ivra-<32 random hex>.exe"
// in it, records its path in record and writes the body. record.staged is set only when all of
// this succeeded; a refusal before the file was created leaves the record untouched.
StageOutcome stageUpdateFile(const net::Reply& reply, uint32_t expectedBytes, std::string_view expectedSha,
                             Download& record, const std::u16string& dataDir);

}  // namespace app
