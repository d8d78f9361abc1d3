#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core_env.h"
#include "start_gate.h"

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
    return true;
  };
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return notes;
  };
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const double pct = round % 2 ? 1.6 : 3.2;  // alternate buckets 1 and 2
    test::StartGate start(kThreads);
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

// The user switching alerts and the step on the UI thread while pool
// threads check the item as the list holds it: no race, and every check
// sees a whole item.
TEST(AlertsConcurrency, SwitchingAlertsWhileChecksRun) {
  test::CoreEnv env;
  AppCore& core = env.make({kFlagged});
  std::atomic<int> notes{0};
  core.notify = [&](const std::string&, const std::string& msg) {
    EXPECT_EQ(msg.rfind("삼성전자 ", 0), 0u) << msg;
    ++notes;
    return true;
  };
  std::atomic<bool> done{false};
  std::vector<std::thread> checks;
  for (int t = 0; t < 4; ++t)
    checks.emplace_back([&, t] {
      for (int i = 0; !done; ++i) core._maybe_notify(core.current_item(kFlagged), 71000, 1.0 + (i + t) % 20);
    });
  // On a loaded machine the checking threads may not have run yet: let them
  // raise a first notification before the switching starts.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (notes == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 2000; ++i) {
    bool on = false;
    core.edit_config([&](AppConfig& c) {
      c.watchlist[0].notify = !c.watchlist[0].notify;
      on = c.watchlist[0].notify;
      c.notify_threshold_pct = 0.5 + (i % 10) * 0.1;
    });
    if (on) core.forget_alert(watch_key(kFlagged));
  }
  done = true;
  for (auto& t : checks) t.join();
  EXPECT_GT(notes.load(), 0);
}

}  // namespace
}  // namespace quotray
