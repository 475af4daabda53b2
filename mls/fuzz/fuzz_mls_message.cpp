// MLSMessage: every wire format, and a group member that tries to open what decodes.
#include "mls/fuzz/fuzz_common.h"
#include "mls/mls.h"
#include "mls/src/group_structs.h"

namespace {

struct Fixture {
  mls::Client alice = mls::Client::create(mls::toBytes("alice"));
  mls::Client bob = mls::Client::create(mls::toBytes("bob"));
  mls::Session a = alice.beginSession(mls::toBytes("fuzz"));
  // Optional because b can only be built once a's commit has produced the Welcome.
  std::optional<mls::Session> b;
  Fixture() {
    mls::PendingJoin join = bob.startJoin();
    mls::CommitOptions opts;
    opts.add = {join.keyPackage()};
    auto out = a.commit(opts);
    // The commit changes a only when it is handled back, so without this a would stay an epoch
    // behind b.
    a.handle(out.commit);
    b.emplace(join.complete(*out.welcome));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and then kept, so whatever an accepted message changes carries over
  // to later inputs.
  static Fixture fixture;
  mls::fuzz::withDecoded<mls::MlsMessage>(data, size, [&](const mls::MlsMessage& m) {
    mls::BytesView bytes(data, size);
    if (m.wireFormat() == mls::WireFormat::PrivateMessage) {
      // Caught here so that a refused private message still goes on to handle() below.
      try {
        fixture.b->unprotect(bytes);
      } catch (const mls::Error&) {}
    }
    fixture.b->handle(bytes);
  });
  return 0;
}
