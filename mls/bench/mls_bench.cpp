// Costs of the library's main operations in groups of 2, 8 and 64 members: key-package
// generation, a commit adding one member, a commit with an update path, processing a commit,
// joining from a Welcome, and sealing and opening a 1 KiB application message. Each benchmark
// reports the median of its repetitions.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mls/mls.h"

namespace {

using mls::Bytes;

Bytes text(const std::string& s) { return mls::toBytes(s); }

// A group of n members: member 0 committed everybody in; member 1 is the receiver. A spare
// key package stands ready for "add one", and a pending join with its Welcome for joining.
struct Fixture {
  mls::Client creator = mls::Client::create(text("member-0"));
  mls::Client receiverClient = mls::Client::create(text("member-1"));
  mls::Client spare = mls::Client::create(text("spare"));
  std::unique_ptr<mls::Session> committer, receiver;  // receiver: member 1
  Bytes spareKeyPackage;
  std::unique_ptr<mls::PendingJoin> joiner;
  Bytes welcome;
  mls::SecretBytes storedCommitter, storedReceiver;  // taken together: message keys in step

  explicit Fixture(int n) {
    committer = std::make_unique<mls::Session>(creator.beginSession(text("bench")));
    mls::PendingJoin receiverJoin = receiverClient.startJoin();
    mls::CommitOptions opts;
    opts.add.push_back(receiverJoin.keyPackage());
    for (int i = 2; i < n; ++i)
      opts.add.push_back(mls::Client::create(text("member-" + std::to_string(i))).startJoin().keyPackage());
    auto out = committer->commit(opts);
    committer->handle(out.commit);
    receiver = std::make_unique<mls::Session>(receiverJoin.complete(*out.welcome));
    spareKeyPackage = spare.startJoin().keyPackage();

    // The Welcome a newcomer processes: a commit adding it to the n-member group.
    joiner = std::make_unique<mls::PendingJoin>(mls::Client::create(text("newcomer")).startJoin());
    mls::CommitOptions addNewcomer;
    addNewcomer.add.push_back(joiner->keyPackage());
    welcome = *committer->commit(addNewcomer).welcome;
    committer->discardEarlierEpochs();
    storedCommitter = committer->serialize();
    storedReceiver = receiver->serialize();
  }
};

Fixture& fixture(int n) {
  static std::map<int, std::unique_ptr<Fixture>> all;
  auto& f = all[n];
  if (!f) f = std::make_unique<Fixture>(n);
  return *f;
}

void BM_KeyPackageGeneration(benchmark::State& st) {
  mls::Client c = mls::Client::create(text("someone"));
  for (auto _ : st) benchmark::DoNotOptimize(c.startJoin().keyPackage().size());
}

void BM_CommitAddOne(benchmark::State& st) {
  Fixture& f = fixture(int(st.range(0)));
  mls::CommitOptions opts;
  opts.add.push_back(f.spareKeyPackage);
  for (auto _ : st) {
    auto out = f.committer->commit(opts);
    benchmark::DoNotOptimize(out.commit.size());
    st.PauseTiming();
    f.committer->discardEarlierEpochs();  // drops the pending commit
    st.ResumeTiming();
  }
}

void BM_CommitWithPath(benchmark::State& st) {
  Fixture& f = fixture(int(st.range(0)));
  for (auto _ : st) {
    auto out = f.committer->commit();
    benchmark::DoNotOptimize(out.commit.size());
    st.PauseTiming();
    f.committer->discardEarlierEpochs();
    st.ResumeTiming();
  }
}

void BM_ProcessCommit(benchmark::State& st) {
  Fixture& f = fixture(int(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    mls::Session committer = mls::Session::deserialize(f.storedCommitter);
    Bytes commit = committer.commit().commit;
    mls::Session receiver = mls::Session::deserialize(f.storedReceiver);
    st.ResumeTiming();
    benchmark::DoNotOptimize(receiver.handle(commit).advanced);
  }
}

void BM_WelcomeProcessing(benchmark::State& st) {
  Fixture& f = fixture(int(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(f.joiner->complete(f.welcome).epoch());
}

void BM_Seal1KiB(benchmark::State& st) {
  Fixture& f = fixture(int(st.range(0)));
  Bytes payload(1024, 0x5a);
  for (auto _ : st) benchmark::DoNotOptimize(f.committer->protect(payload).size());
}

void BM_Open1KiB(benchmark::State& st) {
  Fixture& f = fixture(int(st.range(0)));
  mls::Session sender = mls::Session::deserialize(f.storedCommitter);
  mls::Session receiver = mls::Session::deserialize(f.storedReceiver);
  Bytes payload(1024, 0x5a);
  for (auto _ : st) {
    st.PauseTiming();
    Bytes m = sender.protect(payload);
    st.ResumeTiming();
    benchmark::DoNotOptimize(receiver.unprotect(m).plaintext.size());
  }
}

void groupSizes(benchmark::internal::Benchmark* b) {
  b->Arg(2)->Arg(8)->Arg(64)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}
void quick(benchmark::internal::Benchmark* b) { groupSizes(b->MinTime(0.1)); }
// Each timed step of this one needs an untimed commit and two stored sessions restored first.
void fixedRounds(benchmark::internal::Benchmark* b) { groupSizes(b->Iterations(20)); }

}  // namespace

BENCHMARK(BM_KeyPackageGeneration)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitAddOne)->Apply(quick);
BENCHMARK(BM_CommitWithPath)->Apply(quick);
BENCHMARK(BM_ProcessCommit)->Apply(fixedRounds);
BENCHMARK(BM_WelcomeProcessing)->Apply(quick);
BENCHMARK(BM_Seal1KiB)->Apply(quick);
BENCHMARK(BM_Open1KiB)->Apply(quick);

BENCHMARK_MAIN();
