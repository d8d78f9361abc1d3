// One item whose server trickles its answer must not hold back the rest of
// the list: the scheduler leaves an item alone while its fetch is in flight.
#include <gtest/gtest.h>

#include "fixture_quotes.h"

namespace quotray {
namespace {
using test::eventually;

TEST(SchedulerStarvation, ATricklingItemDoesNotHoldBackTheOthers) {
  test::FixtureServer server;
  test::CoreEnv env;
  test::use_server(env, server);
  // One byte every 200 ms: never a long wait, so only the fetch's deadline
  // ends it; until then its entry stays loading.
  test::Reply slow{200, std::string(100000, ' '), "application/octet-stream"};
  slow.trickle_bytes = 1;
  slow.trickle_every = std::chrono::milliseconds(200);
  server.route(test::us_path("SLOW"), slow);
  std::vector<WatchItem> items{{"SLOW", "SLOW", "US"}};
  for (const char* t : {"A", "B", "C", "D"}) {
    items.push_back({t, t, "US"});
    server.route(test::us_path(t), test::us_chart(10, 9, 1));
  }
  AppCore& core = env.make(items);

  // The four others are long due; SLOW, without a stamp, is picked first.
  auto age_the_others = [&] {
    for (const char* t : {"A", "B", "C", "D"})
      core.store({"US", t}, CacheEntry::error(core.clocks.monotonic() - 1000));
  };
  auto others_refreshed_since = [&](double since) {
    for (const char* t : {"A", "B", "C", "D"}) {
      const auto e = core.entry({"US", t});
      if (!e || !e->rev || *e->rev < since) return false;
    }
    return true;
  };
  age_the_others();
  double since = core.clocks.monotonic();
  core.start_worker();
  ASSERT_TRUE(eventually([&] { return others_refreshed_since(since); }));
  EXPECT_EQ(server.requests(test::us_path("SLOW")), 1);

  // And again: the others are served on the next round while SLOW still
  // trickles (or, past its deadline, waits out its interval).
  since = core.clocks.monotonic();
  age_the_others();
  ASSERT_TRUE(eventually([&] { return others_refreshed_since(since); }));
  for (const char* t : {"A", "B", "C", "D"}) EXPECT_EQ(server.requests(test::us_path(t)), 2) << t;
  // At most one request for SLOW at any time: it has had exactly one.
  EXPECT_EQ(server.requests(test::us_path("SLOW")), 1);
  server.release_hung();  // ends the trickle, so the pool joins at once
}

}  // namespace
}  // namespace quotray
