/*
 * Plays both sides of a small encrypted group in one process, sending JSON requests to two engines
 * and writing a line for each check that holds. runPrivateMlsChecks owns the counter and turns an
 * exception out of runChecks into a FAIL line and return code 1, so the first failure ends the
 * run. The steps of runChecks depend on their order: both keys are pinned, then the join, add and
 * commit replies are fed into the next requests, and only then is a message sealed by one engine
 * and opened by the other.
 */
#include "private_messaging/private_mls_selftest.h"

#include <cstdio>
#include <stdexcept>

#include "base/json.h"

namespace app {
namespace {

// A failed check throws instead of being counted, so mPassed holds only successes and the summary
// is reached only when nothing failed.
class Checks {
 public:
  explicit Checks(std::ostream& out) : mOut(out) {}
  void expect(bool ok, const char* caption) {
    if (!ok) throw std::runtime_error("assertion");
    mOut << "PASS " << caption << '\n';
    ++mPassed;
  }
  int passed() const { return mPassed; }

 private:
  std::ostream& mOut;
  int mPassed = 0;
};

// The request with a reply member embedded as a JSON string as its last member.
std::string with(const char* head, const std::string& value) { return head + jsonQuote(value) + "}"; }

void runChecks(const CryptoModuleLoader& load, const std::string& digest, Checks& check) {
  bool rejected = false;
  // Everything is caught, so the loader may refuse with any exception type. When nothing is
  // thrown, rejected stays false and the check fails.
  try {
    CryptoEngine tampered(load(std::string(64, '0')));
    tampered.close();
  } catch (...) {
    rejected = true;
  }
  check.expect(rejected, "A modified or untrusted native module is rejected before execution");

  CryptoEngine a(load(digest));
  CryptoEngine b(load(digest));
  const JsonValue initA = a.call(R"({"method":"init","identity":"windows-app-a"})");
  const JsonValue initB = b.call(R"({"method":"init","identity":"windows-app-b"})");
  const std::string keyA = initA.getString("publicKey");
  const std::string keyB = initB.getString("publicKey");
  check.expect(keyA != keyB, "The Windows app owns independent in-process cryptographic identities");

  // The keys are pinned crosswise: each engine is given the key that the other one reported at
  // init.
  a.call(with(R"({"method":"pin","identity":"windows-app-b","publicKey":)", keyB));
  b.call(with(R"({"method":"pin","identity":"windows-app-a","publicKey":)", keyA));
  a.call(R"({"method":"begin","id":"test","group":"windows-app-test"})");
  const JsonValue joinStart = b.call(R"({"method":"join-start","id":"test"})");
  const char* expect = R"({"method":"expect-members","id":"test","members":["windows-app-a","windows-app-b"]})";
  a.call(expect);
  b.call(expect);
  // The add packet goes back into the engine that made it before the commit is requested, and the
  // commit packet is handled the same way. The second engine joins from the welcome alone.
  const JsonValue add = a.call(with(R"({"method":"add","id":"test","keyPackage":)", joinStart.getString("keyPackage")));
  a.call(with(R"({"method":"handle","id":"test","packet":)", add.getString("packet")));
  const JsonValue commit = a.call(R"({"method":"commit","id":"test"})");
  a.call(with(R"({"method":"handle","id":"test","packet":)", commit.getString("packet")));
  b.call(with(R"({"method":"join-finish","id":"test","group":"windows-app-test","welcome":)",
              commit.getString("welcome")));
  const JsonValue sealed = a.call(R"({"method":"seal","id":"test","plaintext":"0102030405"})");
  const JsonValue opened = b.call(with(R"({"method":"open","id":"test","packet":)", sealed.getString("packet")));
  check.expect(opened.getString("plaintext") == "0102030405",
               "Encrypted binary content round-trips inside the real Windows executable");
  check.expect(opened.getString("senderIdentity") == "windows-app-a" && opened.getString("senderPublicKey") == keyA,
               "The message sender is authenticated by the verified MLS signature");

  a.close();
  // The flag is still true from the tampered load, so without this reset the check below would
  // pass even if the closed engine answered.
  rejected = false;
  try {
    a.call(R"({"method":"info","id":"test"})");
  } catch (...) {
    rejected = true;
  }
  check.expect(rejected, "Closing the app-owned engine rejects later access");
  a.close();
  // Reached only when the second close returned; an exception from it would have ended the run as
  // a failure.
  check.expect(true, "Repeated application cleanup is safe");
}

}  // namespace

int runPrivateMlsChecks(const CryptoModuleLoader& load, const std::string& digest, std::ostream& report) {
  Checks check(report);
  try {
    runChecks(load, digest, check);
  } catch (const std::exception& e) {
    // The report keeps its fixed line; the reason goes to the diagnostics.
    std::fprintf(stderr, "private MLS self-test: %s\n", e.what());
    report << "FAIL native Windows application assertion\n";
    report.flush();
    return 1;
  } catch (...) {
    report << "FAIL native Windows application assertion\n";
    report.flush();
    return 1;
  }
  // A full run has six checks and writes "SUMMARY passed=6 failed=0".
  report << "SUMMARY passed=" << check.passed() << " failed=0\n";
  report.flush();
  return 0;
}

}  // namespace app
