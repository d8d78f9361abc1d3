// The scheduler and repeated full refreshes against the fixture server,
// while this thread edits the watch list the way the UI thread does.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "fixture_quotes.h"

namespace quotray {
namespace {

constexpr auto kDuration = std::chrono::seconds(20);

TEST(RefreshStress, EditsWhileTheEngineRuns) {
  test::FixtureServer server;
  test::CoreEnv env;
  test::use_server(env, server);

  // US tickers answered by the server with a random delay and change; Korean
  // codes answered 404 (error entries, the Korean source's path).
  std::vector<WatchItem> pool_items;
  for (int i = 0; i < 24; ++i) {
    const std::string t = "S" + std::to_string(i);
    pool_items.push_back({t, t, "US", true, i % 3 == 0});
    server.route(test::us_path(t), [i](const test::SeenRequest&) {
      thread_local std::mt19937 rng{std::random_device{}()};
      test::Reply r = test::us_chart(100 + std::uniform_int_distribution<int>(-9, 9)(rng), 100, i);
      r.delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(rng));
      return r;
    });
  }
  for (int i = 0; i < 6; ++i) pool_items.push_back({"00" + std::to_string(1000 + i), "", "KR", true, true});

  std::set<WatchKey> ever_listed;
  std::vector<WatchItem> start(pool_items.begin(), pool_items.begin() + 8);
  for (const auto& w : start) ever_listed.insert(watch_key(w));
  AppCore& core = env.make(start, 2.0);

  // Full refreshes keep arriving, as edits and REFRESH_NOW would start them.
  std::atomic<bool> stop{false};
  std::thread refresher([&] {
    while (!stop) {
      core.submit_refresh_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  core.start_worker();

  std::mt19937 rng{12345};
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  long edits = 0, menus = 0;
  const auto end = std::chrono::steady_clock::now() + kDuration;
  while (std::chrono::steady_clock::now() < end) {
    const int action = static_cast<int>(pick(6));
    std::optional<WatchKey> added, removed;
    core.edit_config([&](AppConfig& cfg) {
      auto& list = cfg.watchlist;
      if (action == 0 && list.size() < 30) {
        list.push_back(pool_items[pick(pool_items.size())]);
        added = watch_key(list.back());
      } else if (action == 1 && !list.empty()) {
        const auto at = list.begin() + static_cast<long>(pick(list.size()));
        removed = watch_key(*at);
        list.erase(at);
      } else if (action == 2 && list.size() > 1) {
        std::swap(list[pick(list.size())], list[pick(list.size())]);
      } else if (action == 3 && !list.empty()) {
        auto& w = list[pick(list.size())];
        w.enabled = !w.enabled;
      } else if (action == 4 && !list.empty()) {
        list[pick(list.size())].name = "renamed";
      } else if (action == 5) {
        cfg.notify_threshold_pct = pick(2) ? 2.0 : 3.0;
      }
    });
    // The editing actions' own cache writes, outside cfg_lock.
    if (added) {
      ever_listed.insert(*added);
      core.store(*added, CacheEntry::loading());
    }
    if (removed) core.erase(*removed);
    // The floating window's read, and the command pump.
    {
      std::lock_guard lock(core.cache_lock);
      for (const auto& [k, e] : core.cache) (void)e.price;
    }
    while (auto c = core.tk_queue.try_take()) menus += c->word == cmd::REFRESH_MENU;
    ++edits;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  refresher.join();

  {
    std::lock_guard lock(core.cache_lock);
    for (const auto& [key, e] : core.cache) {
      EXPECT_TRUE(ever_listed.contains(key)) << key.first << " " << key.second;
      EXPECT_TRUE(e.status == "loading" || e.status == "ok" || e.status == "error");
    }
  }
  EXPECT_GT(server.requests(), 100);
  EXPECT_GT(menus, 10);
  EXPECT_GT(edits, 100);
  std::printf("stress: %ld edits, %d requests, %ld menu refreshes in %lld s\n", edits, server.requests(),
              menus, static_cast<long long>(kDuration.count()));
  // Destruction stops the scheduler and joins the pool: no deadlock.
  env.core.reset();
}

}  // namespace
}  // namespace quotray
