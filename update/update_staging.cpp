/*
 * Turns a downloaded reply into a file on disk only after its status, size, digest and first bytes
 * have passed. The record passed in owns the file from its creation, so dropping the record
 * removes the file.
 */
#include "update/update_staging.h"

#include "base/text.h"
#include "update/update_digest.h"
#include "update/update_files.h"

namespace app {

Download::~Download() {
  if (!stagedPath.empty()) updatefiles::removeFile(stagedPath);
}

StageOutcome stageUpdateFile(const net::Reply& reply, uint32_t expectedBytes, std::string_view expectedSha,
                             Download& record, const std::u16string& dataDir) {
  if (!reply.transportOk) return StageOutcome::TransportFailed;
  if (reply.status != 200) return StageOutcome::NotOk;
  const std::string& body = reply.body;
  if (body.size() != expectedBytes) return StageOutcome::WrongSize;
  if (!isLowerHexSha256(expectedSha)) return StageOutcome::BadExpectedDigest;
  if (sha256Hex(body) != expectedSha) return StageOutcome::DigestMismatch;
  // The size test protects the two reads, since an expected size of 0 or 1 can get this far.
  if (body.size() < 2 || body[0] != 'M' || body[1] != 'Z') return StageOutcome::NotExecutable;

  const std::string tag = randomHexId();
  if (tag.empty()) return StageOutcome::NoRandom;
  const std::u16string folder = dataDir + updatefiles::separator() + u"updates";
  if (!updatefiles::ensureFolder(folder)) return StageOutcome::FolderFailed;
  const std::u16string path = folder + updatefiles::separator() + u"Ivra-" + utf8ToUtf16(tag) + u".exe";

  updatefiles::NewFile file;
  if (!file.create(path)) return StageOutcome::CreateFailed;
  // Recorded before writing, so a failed write leaves a path for the destructor to delete while
  // staged stays false.
  record.stagedPath = path;
  if (!file.writeAll(body) || !file.flushAndClose()) return StageOutcome::WriteFailed;
  record.staged = true;
  return StageOutcome::Staged;
}

}  // namespace app
