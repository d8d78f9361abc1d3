// Price targets judged by several pool threads at once while the UI
// thread sets them anew: one notification per setting, never two.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/targets.h"
#include "core_env.h"
#include "start_gate.h"

namespace quotray {
namespace {

TEST(TargetsConcurrency, ConcurrentChecksOfOneTargetRaiseOneNotification) {
  test::CoreEnv env;
  AppCore& core = env.make({{"AAPL", "Apple", "US"}});
  std::mutex mutex;
  std::size_t notes = 0;
  core.notify = [&](const std::string&, const std::string& msg) {
    EXPECT_EQ(msg, "Apple $180.00 이상 도달 — 현재 $181.00");
    std::lock_guard lock(mutex);
    ++notes;
    return true;
  };
  constexpr int kThreads = 6;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    // The UI thread sets the target anew; the refreshes copy the item after.
    core.edit_config([](AppConfig& c) { set_target(c.watchlist[0], TargetSide::kAbove, 180.0); });
    const WatchItem fetched_as = core.current_item(core.cfg.watchlist[0]);
    test::StartGate start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        start.arrive_and_wait();
        core._check_targets(fetched_as, 181);
      });
    // Meanwhile the UI thread marks what was reported, as its pump would.
    start.arrive_and_wait();
    for (auto& t : threads) t.join();
    while (auto c = core.tk_queue.try_take())
      if (c->word == cmd::TARGET_REACHED)
        core.mark_target_reached({c->args[0], c->args[1]}, true, std::stoull(c->args[3]));
    std::lock_guard lock(mutex);
    ASSERT_EQ(notes, static_cast<std::size_t>(round + 1)) << "round " << round;
  }
}

}  // namespace
}  // namespace quotray
