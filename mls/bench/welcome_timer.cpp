// The library's side of the Welcome benchmark against ts-mls (welcome_anchor.mjs drives it): reads
// "time N K" lines, makes (once per N) a group of N members and the Welcome that adds a newcomer to
// it, processes that Welcome K times and answers with the median time of one join in microseconds.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mls/mls.h"

namespace {

struct JoinFixture {
  std::unique_ptr<mls::PendingJoin> joiner;
  mls::Bytes welcome;

  explicit JoinFixture(int members) {
    mls::Client creator = mls::Client::create(mls::toBytes("member-0"));
    mls::Session group = creator.beginSession(mls::toBytes("bench"));
    mls::CommitOptions all;
    for (int i = 1; i < members; ++i)
      all.add.push_back(mls::Client::create(mls::toBytes("member-" + std::to_string(i))).startJoin().keyPackage());
    if (!all.add.empty()) group.handle(group.commit(all).commit);
    joiner = std::make_unique<mls::PendingJoin>(mls::Client::create(mls::toBytes("newcomer")).startJoin());
    mls::CommitOptions add;
    add.add.push_back(joiner->keyPackage());
    welcome = *group.commit(add).welcome;
  }
};

}  // namespace

int main() {
  std::map<int, std::unique_ptr<JoinFixture>> fixtures;
  std::string op;
  int members = 0, joins = 0;
  while (std::cin >> op >> members >> joins) {
    if (op != "time" || members < 1 || members > 1024 || joins < 1) return 2;
    auto& f = fixtures[members];
    if (!f) f = std::make_unique<JoinFixture>(members);
    std::vector<double> us;
    for (int i = 0; i < joins; ++i) {
      const auto start = std::chrono::steady_clock::now();
      mls::Session s = f->joiner->complete(f->welcome);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (s.epoch() == 0) return 3;
    }
    std::sort(us.begin(), us.end());
    std::cout << us[us.size() / 2] << std::endl;
  }
  return 0;
}
