// The refresh jobs against the fixture HTTPS server.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "core/refresh.h"
#include "core/status.h"
#include "fixture_quotes.h"

namespace quotray {
namespace {
using test::eventually;
using test::us_chart;
using test::us_path;

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(needle);
    if (at != std::string::npos) out.push_back(line.substr(at));
  }
  return out;
}

class RefreshJobs : public ::testing::Test {
 protected:
  AppCore& make(std::vector<WatchItem> items) {
    test::use_server(env, server);
    AppCore& core = env.make(std::move(items));
    core.notify = [this](const std::string& title, const std::string& msg) {
      std::lock_guard lock(mutex);
      notes.push_back(title + "|" + msg);
      return true;
    };
    return core;
  }
  // Takes the posted commands until REFRESH_MENU arrives.
  std::vector<UiCommand> until_menu_refresh() {
    std::vector<UiCommand> got;
    EXPECT_TRUE(eventually([&] {
      while (auto c = env.core->tk_queue.try_take()) got.push_back(*c);
      return !got.empty() && got.back().word == cmd::REFRESH_MENU;
    })) << "no REFRESH_MENU";
    return got;
  }

  test::FixtureServer server;
  test::CoreEnv env;
  std::mutex mutex;
  std::vector<std::string> notes;
};

TEST_F(RefreshJobs, FullRefreshFetchesEveryEnabledItemInParallel) {
  std::vector<WatchItem> items;
  for (int i = 0; i < 8; ++i) {
    const std::string t = "T" + std::to_string(i);
    items.push_back({t, t, "US"});
    server.route(us_path(t), us_chart(10 + i, 10, 1000 + i));
  }
  items.push_back({"OFF", "OFF", "US", false});   // disabled: not fetched
  items.push_back({"005930", "삼성전자", "KR"});  // the Korean source: 404 for the page and the JSON
  server.set_latency(std::chrono::milliseconds(200));
  AppCore& core = make(items);

  const double before = core.clocks.monotonic();
  core.submit_refresh_all();
  const auto posted = until_menu_refresh();
  const double after = core.clocks.monotonic();

  // Five fetches at once: the pool's six workers less the one the full refresh holds.
  EXPECT_EQ(server.max_in_flight(), 5);
  EXPECT_EQ(server.requests(), 10);  // the Korean page's 404 sends it to the JSON answer
  EXPECT_EQ(server.requests("/api/realtime/domestic/stock/005930"), 1);
  EXPECT_EQ(server.requests(us_path("OFF")), 0);
  EXPECT_EQ(posted, std::vector{UiCommand::bare(cmd::REFRESH_MENU)});

  std::vector<std::string> expected;
  for (const auto& w : items)
    if (w.enabled)
      expected.push_back("REFRESH " + w.market + " " + w.code +
                         " provider=" + (w.market == "US" ? "QuoteProviderUS" : "QuoteProviderKR"));
  EXPECT_EQ(lines_with(env.log_text(), "REFRESH "), expected);

  for (int i = 0; i < 8; ++i) {
    const auto e = core.entry({"US", "T" + std::to_string(i)});
    ASSERT_TRUE(e && e->rev);
    EXPECT_EQ(e->status, "ok");
    EXPECT_EQ(e->price, 10 + i);
    EXPECT_EQ(e->prev_close, 10);
    EXPECT_EQ(e->volume, 1000 + i);
    EXPECT_GE(*e->rev, before);
    EXPECT_LE(*e->rev, after);
  }
  // A failed fetch leaves an "error" entry with a stamp, so it waits out its interval.
  const auto failed = core.entry({"KR", "005930"});
  ASSERT_TRUE(failed && failed->rev);
  EXPECT_EQ(failed->status, "error");
  EXPECT_EQ(core.entry({"US", "OFF"}), CacheEntry::loading());  // untouched since start
}

TEST_F(RefreshJobs, SecondFullRefreshDuringTheFirstDoesNothing) {
  server.route(us_path("AAPL"), us_chart(200, 190, 5));
  server.set_latency(std::chrono::milliseconds(300));
  AppCore& core = make({{"AAPL", "AAPL", "US"}});
  core.submit_refresh_all();
  ASSERT_TRUE(eventually([&] { return server.in_flight() == 1; }));

  core._refresh_all();  // while the first holds refresh_lock
  EXPECT_EQ(core.tk_queue.size(), 0u);

  EXPECT_EQ(until_menu_refresh().size(), 1u);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(lines_with(env.log_text(), "REFRESH ").size(), 1u);
  EXPECT_EQ(core.entry({"US", "AAPL"})->status, "ok");

  // Released on the way out: the next one runs.
  core._refresh_all();
  EXPECT_EQ(server.requests(), 2);
}

TEST_F(RefreshJobs, EmptySnapshotPostsNothing) {
  AppCore& core = make({{"AAPL", "AAPL", "US", false}});
  core._refresh_all();
  EXPECT_EQ(core.tk_queue.size(), 0u);
  EXPECT_EQ(server.requests(), 0);
}

// What one single refresh stores, and whether it alerts.
struct OutcomeCase {
  const char* what;
  std::optional<test::Reply> reply;  // nothing: no route, 404
  std::optional<CacheEntry> stored;  // stamp aside
  std::vector<std::string> notes;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.what; }

class RefreshOutcome : public RefreshJobs, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(RefreshOutcome, SingleRefreshStores) {
  const auto& c = GetParam();
  if (c.reply) server.route(us_path("AAPL"), *c.reply);
  const WatchItem w{"AAPL", "AAPL", "US", true, true};
  AppCore& core = make({w});
  const std::string log_before = env.log_text();
  core._refresh_one(w);

  auto e = core.entry(watch_key(w));
  ASSERT_TRUE(e && e->rev) << c.what;
  e->rev.reset();
  EXPECT_EQ(e, c.stored) << c.what;
  EXPECT_EQ(notes, c.notes) << c.what;
  EXPECT_EQ(env.drain(), std::vector{UiCommand::bare(cmd::REFRESH_MENU)}) << c.what;
  EXPECT_TRUE(lines_with(env.log_text(), "REFRESH").empty())
      << c.what;  // a single refresh logs no REFRESH line
}

test::Reply server_error() {
  test::Reply r;
  r.status = 500;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefreshOutcome,
    ::testing::Values(
        OutcomeCase{"quote",
                    us_chart(101.5, 100, 7),
                    CacheEntry{"ok", 101.5, 100.0, 7, {}},
                    {"주가 알림|AAPL 101.50 (+1.50%)"}},
        OutcomeCase{"price 0: ok, change 0", us_chart(0, 100, 7), CacheEntry{"ok", 0.0, 100.0, 7, {}}, {}},
        OutcomeCase{"404", std::nullopt, CacheEntry{"error", {}, {}, {}, {}}, {}},
        OutcomeCase{"500", server_error(), CacheEntry{"error", {}, {}, {}, {}}, {}}));

TEST_F(RefreshJobs, FetchStatusKeepsTheLastGoodQuoteThroughFailures) {
  const WatchItem w{"AAPL", "AAPL", "US"};
  const WatchItem k{"005930", "삼성전자", "KR"};
  server.route(us_path("AAPL"), us_chart(101.5, 100, 7));
  AppCore& core = make({w, k});
  EXPECT_EQ(core.fetch_status(watch_key(w)), std::nullopt);  // nothing completed yet

  const Instant wall{std::chrono::sys_days{std::chrono::year{2026} / 4 / 15}};  // the wall clock stands still
  core.clocks.wall = [wall] { return wall; };
  core._refresh_one(w);
  const CacheEntry quote = *core.entry(watch_key(w));
  const double good = *quote.rev;
  const FetchStatus fresh{false, good, QuoteRoute::kUsChart, {}, epoch_seconds(wall), quote};
  EXPECT_EQ(core.fetch_status(watch_key(w)), fresh);

  // A failure keeps the stamps, source and figures of the last quote, adds
  // why; a refresh in flight (loading entry) changes nothing.
  server.route(us_path("AAPL"), server_error());
  core._refresh_one(w);
  FetchStatus failed = fresh;
  failed.failed = true;
  failed.failure = {QuoteRoute::kUsChart, FetchFailure::kStatus, 500};
  EXPECT_EQ(core.fetch_status(watch_key(w)), failed);
  core.store(watch_key(w), CacheEntry::loading());
  EXPECT_EQ(core.fetch_status(watch_key(w)), failed);

  // The full refresh reports the same way, per item.
  server.route(us_path("AAPL"), us_chart(102, 100, 8));
  env.drain();  // the single refreshes' REFRESH_MENU
  core.submit_refresh_all();
  until_menu_refresh();
  const auto recovered = core.fetch_status(watch_key(w));
  ASSERT_TRUE(recovered && recovered->last_good);
  EXPECT_FALSE(recovered->failed);
  EXPECT_GT(*recovered->last_good, good);
  EXPECT_EQ(recovered->failure, FetchReport{});
  EXPECT_EQ(
      core.fetch_status(watch_key(k)),
      (FetchStatus{true, std::nullopt, QuoteRoute::kNone, {QuoteRoute::kKrApi, FetchFailure::kStatus, 404}}));

  // Removing the item forgets its status with its entry.
  core.erase(watch_key(w));
  EXPECT_EQ(core.fetch_status(watch_key(w)), std::nullopt);
}

TEST_F(RefreshJobs, FullRefreshRunsTheAlertCheck) {
  server.route(us_path("TQQQ"), us_chart(61.2, 63.09, 1));
  AppCore& core = make({{"TQQQ", "TQQQ", "US", true, true}, {"QQQ", "QQQ", "US", true, false}});
  server.route(us_path("QQQ"), us_chart(50, 100, 1));  // -50%, but not flagged
  core.submit_refresh_all();
  until_menu_refresh();
  EXPECT_EQ(notes, std::vector<std::string>{"주가 알림|TQQQ 61.20 (-3.00%)"});
}

TEST_F(RefreshJobs, AlertCheckGoesByTheListAsItIsNow) {
  // The refresh took its copy of the item before the user switched alerts.
  server.route(us_path("AAPL"), us_chart(101.5, 100, 7));
  const WatchItem before{"AAPL", "AAPL", "US", true, false};
  AppCore& core = make({before});
  core.edit_config([](AppConfig& c) {
    c.watchlist[0].notify = true;
    c.watchlist[0].name = "Apple";
  });
  core._refresh_one(before);
  EXPECT_EQ(notes, std::vector<std::string>{"주가 알림|Apple 101.50 (+1.50%)"});

  // Switched off again: the next check is quiet, whatever the copy says.
  core.edit_config([](AppConfig& c) { c.watchlist[0].notify = false; });
  core.forget_alert(watch_key(before));
  WatchItem flagged = before;
  flagged.notify = true;
  core._refresh_one(flagged);
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(RefreshJobs, SchedulerRefreshesItemsWithoutAStamp) {
  server.route(us_path("AAPL"), us_chart(1, 1, 1));
  server.route(us_path("MSFT"), us_chart(2, 2, 2));
  AppCore& core = make({{"AAPL", "AAPL", "US"}, {"MSFT", "MSFT", "US"}});
  core.start_worker();
  ASSERT_TRUE(eventually([&] {
    const auto a = core.entry({"US", "AAPL"}), m = core.entry({"US", "MSFT"});
    return a && a->status == "ok" && m && m->status == "ok";
  }));
  EXPECT_EQ(lines_with(env.log_text(), "WORKER: ").size(), 1u);
  EXPECT_EQ(lines_with(env.log_text(), "WORKER: ").front(), "WORKER: advanced scheduler started");
}

// An answer that arrives after its item was removed is dropped: no entry,
// no status, no alert; a single refresh and a full refresh alike.
TEST_F(RefreshJobs, AnOutcomeForARemovedItemIsDropped) {
  server.route(us_path("AAPL"), us_chart(1141000, 1103000, 7));  // +3.45%
  server.set_latency(std::chrono::milliseconds(300));
  const WatchItem w{"AAPL", "Apple", "US", true, true};
  for (const bool full : {false, true}) {
    AppCore& core = make({w});
    if (full) {
      core.submit_refresh_all();
    } else {
      core.executor.submit([&core, w] { core._refresh_one(w); });
    }
    ASSERT_TRUE(eventually([&] { return server.in_flight() == 1; }));
    // Removed as the settings window removes it, while the answer is on its way.
    core.edit_config([](AppConfig& c) { c.watchlist.clear(); });
    core.erase(watch_key(w));
    until_menu_refresh();
    EXPECT_EQ(core.entry(watch_key(w)), std::nullopt) << (full ? "full" : "single");
    EXPECT_EQ(core.fetch_status(watch_key(w)), std::nullopt) << (full ? "full" : "single");
    EXPECT_TRUE(notes.empty()) << notes.front();
  }
}

// Due times and ages run on the monotonic clock: the wall clock set back a
// quarter of an hour, or forward an hour, neither stops the refreshes nor
// makes every item due at once, and the rows go stale on time.
TEST_F(RefreshJobs, SchedulerGoesByTheMonotonicClock) {
  using namespace std::chrono;
  server.route(us_path("AAPL"), us_chart(1, 1, 1));
  server.route(us_path("MSFT"), us_chart(2, 2, 2));
  AppCore& core = make({{"AAPL", "AAPL", "US"}, {"MSFT", "MSFT", "US"}});
  // A Wednesday, 11:00 in New York: the US market is open (10 s interval).
  std::atomic<double> mono{1000};
  std::atomic<std::int64_t> wall_us{
      duration_cast<microseconds>((sys_days{year{2026} / 4 / 15} + hours(15)).time_since_epoch()).count()};
  core.clocks.monotonic = [&mono] { return mono.load(); };
  core.clocks.wall = [&wall_us] { return Instant{microseconds(wall_us.load())}; };
  auto step_wall = [&](seconds by) { wall_us += duration_cast<microseconds>(by).count(); };
  // One tick and the refresh it started: how many requests it made.
  auto tick = [&] {
    const int before = server.requests();
    core.scheduler_tick();
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(core.cache_lock);
      return core.in_flight.empty();
    }));
    return server.requests() - before;
  };
  auto stale = [&](const char* code) {
    return is_stale("US", core.fetch_status({"US", code}), freshness_now(core.clocks, true), 2);
  };
  EXPECT_EQ(tick() + tick(), 2);  // both fetched first
  mono = mono + 5;
  EXPECT_EQ(tick(), 0);  // neither due yet

  // NTP sets the clock back a quarter of an hour: both are due all the same.
  step_wall(-minutes(15));
  mono = mono + 6;
  EXPECT_EQ(tick() + tick(), 2);
  EXPECT_FALSE(stale("AAPL"));
  // Nothing refreshed for 31 s: the quotes go stale, however far back the wall clock went.
  mono = mono + 31;
  EXPECT_TRUE(stale("AAPL"));
  EXPECT_NE(row_status_text(core.fetch_status({"US", "AAPL"}), freshness_now(core.clocks, true), true)
                .find("(31초 전)"),
            std::string::npos);

  // The server starts failing: the refreshes go on, and say so.
  server.route(us_path("AAPL"), server_error());
  EXPECT_EQ(tick(), 1);
  EXPECT_TRUE(core.fetch_status({"US", "AAPL"})->failed);
  EXPECT_TRUE(stale("AAPL"));

  // Set forward an hour: nothing is due before its time.
  step_wall(hours(1));
  mono = mono + 1;
  EXPECT_EQ(tick(), 1);  // MSFT, due since the last pass
  EXPECT_EQ(tick(), 0);
  mono = mono + 10;
  EXPECT_EQ(tick() + tick(), 2);
  env.core.reset();  // before the clocks' values go
}

TEST(RefreshTime, KoreanItemsGetTheTimeInKorea) {
  using namespace std::chrono;
  // The test runs with the machine's zone set to New York (see CMakeLists).
  const auto t = quote_time_for(WatchItem{"005930", "", "KR"});
  ASSERT_TRUE(t);
  const auto korea = wall_time_in(seoul_zone(), instant_now());
  EXPECT_LT(abs(*t - korea), seconds(5));
  EXPECT_GT(abs(*t - local_wall_now()), hours(12));
  EXPECT_FALSE(quote_time_for(WatchItem{"AAPL", "", "US"}));
  EXPECT_FALSE(quote_time_for(WatchItem{"005930", "", "XX"}));
}

}  // namespace
}  // namespace quotray
