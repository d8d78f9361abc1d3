// Shutting the pool down while a full refresh waits for its fetches.
#include <gtest/gtest.h>

#include "fixture_quotes.h"

namespace quotray {
namespace {

TEST(RefreshShutdown, CancelledFetchesStillReachTheWaitingRefresh) {
  test::FixtureServer server;
  test::CoreEnv env;
  test::use_server(env, server);
  std::vector<WatchItem> items;
  for (int i = 0; i < 12; ++i) {
    const std::string t = "T" + std::to_string(i);
    items.push_back({t, t, "US"});
    server.route(test::us_path(t), test::us_chart(1, 1, 1));
  }
  server.set_latency(std::chrono::seconds(1));
  AppCore& core = env.make(items);
  core.submit_refresh_all();
  ASSERT_TRUE(test::eventually([&] { return server.in_flight() == 5; }));

  // Seven fetches are still queued. Shutdown drops them; each reports "no
  // quote" as it is destroyed, so the refresh finishes and the workers join.
  env.core.reset();
  EXPECT_EQ(server.requests(), 5);
}

}  // namespace
}  // namespace quotray
