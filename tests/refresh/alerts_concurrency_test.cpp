#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <thread>

#include "core_env.h"

namespace quotray {
namespace {

const WatchItem kFlagged{"005930", "삼성전자", "KR", true, true};

// Several pool threads checking one item at once, all reaching the same
// new bucket: exactly one notification per round.
TEST(AlertsConcurrency, ConcurrentChecksOfOneItemRaiseOneNotification) {
  test::CoreEnv env;
  AppCore& core = env.make({kFlagged});
  std::mutex mutex;
  std::size_t notes = 0;
  core.notify = [&](const std::string&, const std::string&) {
    std::lock_guard lock(mutex);
    ++notes;
  };
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return notes;
  };
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const double pct = round % 2 ? 1.6 : 3.2;  // alternate buckets 1 and 2
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        start.arrive_and_wait();
        core._maybe_notify(kFlagged, 71000, pct);
      });
    for (auto& t : threads) t.join();
    ASSERT_EQ(count(), static_cast<std::size_t>(round + 1)) << "round " << round;
  }
}

}  // namespace
}  // namespace quotray
