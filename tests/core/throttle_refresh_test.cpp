// The refresh engine while a source rests after a throttled answer: the
// scheduler and the full refresh pass its items over (the other source
// keeps its ticks), the one test request when the rest is over, what the
// rows and the tray title say. Real fetches against the fixture server;
// the rests run on a clock the tests move, the scheduler's ticks are
// called one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>

#include "calendar_env.h"
#include "core/refresh.h"
#include "core/status.h"
#include "fixture_quotes.h"
#include "hand_clock.h"
#include "test_platform.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::eventually;
using test::Reply;
using test::throttled;
using test::us_chart;
using test::us_path;
using Access = SourceGate::Access;

WatchItem us_item(const char* code) { return {code, code, "US"}; }
WatchItem kr_item(const char* code) { return {code, code, "KR"}; }

// Which items may be fetched, per source state.
TEST(FetchableItems, PassOverRestingSourcesAndKeepOneTestRequest) {
  const std::vector<WatchItem> list{kr_item("A"), us_item("B"), kr_item("C"), us_item("D"), {"E", "E", "XX"}};
  auto codes = [](const std::vector<WatchItem>& items) {
    std::string out;
    for (const auto& w : items) out += w.code;
    return out;
  };
  struct Case {
    const char* name;
    SourceAccess access;
    std::vector<const char*> busy;
    ProbePick pick;
    const char* codes;
  } cases[] = {
      {"both open", {}, {}, ProbePick::kAny, "ABCDE"},
      {"US resting", {Access::kOpen, Access::kClosed}, {}, ProbePick::kAny, "ACE"},
      {"Korean resting, other markets with it", {Access::kClosed, Access::kOpen}, {}, ProbePick::kAny, "BD"},
      {"both resting", {Access::kClosed, Access::kClosed}, {}, ProbePick::kFirst, ""},
      {"US rest over: any may test it", {Access::kOpen, Access::kProbe}, {}, ProbePick::kAny, "ABCDE"},
      {"US rest over: the first tests it", {Access::kOpen, Access::kProbe}, {}, ProbePick::kFirst, "ABCE"},
      {"US test request out", {Access::kOpen, Access::kProbe}, {"D"}, ProbePick::kAny, "ACE"},
      {"Korean rest over, one in flight", {Access::kProbe, Access::kOpen}, {"E"}, ProbePick::kFirst, "BD"},
      {"Korean rest over: the first", {Access::kProbe, Access::kOpen}, {"B"}, ProbePick::kFirst, "ABD"},
  };
  for (const auto& c : cases) {
    InFlight busy;
    for (const char* code : c.busy) {
      const auto it =
          std::find_if(list.begin(), list.end(), [&](const WatchItem& w) { return w.code == code; });
      busy[watch_key(*it)] = 1;
    }
    EXPECT_EQ(codes(fetchable_items(list, c.access, busy, c.pick)), c.codes) << c.name;
  }
}

// The Korean JSON's pollingInterval as a floor under the Korean items' intervals.
TEST(SchedulerFloor, RaisesTheKoreanIntervalsOnly) {
  constexpr double kNow = 1'000'000.0;
  struct Case {
    const char* name;
    const char* market;
    double age;
    int floor;
    bool due;
  } cases[] = {
      {"KR 15 s old, open, no floor", "KR", 15, 0, true},
      {"KR 15 s old, floor 20", "KR", 15, 20, false},
      {"KR 20 s old, floor 20", "KR", 20, 20, true},
      {"a floor below the interval changes nothing", "KR", 9, 7, false},
      {"other codes are the Korean source's", "XX", 61, 90, false},
      {"US items have no floor", "US", 61, 90, true},
  };
  for (const auto& c : cases) {
    const WatchItem w{"A", "A", c.market};
    const std::map<WatchKey, CacheEntry> cache{{watch_key(w), CacheEntry::error(kNow - c.age)}};
    EXPECT_EQ(choose_candidate({w}, cache, {}, kNow,
                               test::sessions_in(SessionState::kRegular, SessionState::kClosed), {}, c.floor)
                  .has_value(),
              c.due)
        << c.name;
  }
}

class ThrottledRefresh : public ::testing::Test {
 protected:
  static constexpr const char* kPage = "/item/sise.naver";

  ThrottledRefresh() {
    server.route_file(kPage, "real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
    for (const char* t : {"A", "B", "C"}) server.route(us_path(t), us_chart(10, 9, 1));
  }
  AppCore& make() {
    test::use_server(env, server);
    return env.make({kr_item("005930"), us_item("A"), us_item("B"), kr_item("000660"), us_item("C")}, 1.5,
                    clock.fn());
  }
  int us_requests() const {
    return server.requests(us_path("A")) + server.requests(us_path("B")) + server.requests(us_path("C"));
  }
  int kr_requests() const { return server.requests(kPage); }
  // The items' last fetches long ago (all items when none are named), in
  // list order oldest first, so they are due and the first is picked first.
  void make_due(std::vector<std::string> codes = {}) {
    AppCore& core = *env.core;
    double age = 2000;
    for (const auto& w : core.enabled_snapshot()) {
      if (!codes.empty() && std::find(codes.begin(), codes.end(), w.code) == codes.end()) continue;
      const auto e = core.entry(watch_key(w));
      CacheEntry old = e && e->price ? *e : CacheEntry::error(0);
      old.rev = core.clocks.monotonic() - age--;
      core.store(watch_key(w), old);
    }
  }
  // Every refresh started has stored its outcome.
  void settle() {
    AppCore& core = *env.core;
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(core.cache_lock);
      return core.in_flight.empty();
    }));
  }
  // One scheduler tick, and its refresh (if it started one) run to the end.
  void tick() {
    env.core->scheduler_tick();
    settle();
  }

  test::FixtureServer server;
  test::CoreEnv env;
  test::HandClock clock;
};

TEST_F(ThrottledRefresh, RestingSourceIsPassedOverAndTestedOnceWhenTheRestIsOver) {
  AppCore& core = make();
  server.override_prefix("/v8/finance/chart/", throttled(429, {"40"}));
  core._refresh_one(us_item("A"));
  ASSERT_EQ(us_requests(), 1);

  // While the US source rests, ticks go to the Korean items alone: each
  // due one once, then none is due and the ticks pick nothing.
  make_due();
  env.drain();
  for (int i = 0; i < 6; ++i) tick();
  EXPECT_EQ(us_requests(), 1);
  EXPECT_EQ(kr_requests(), 2);
  // The tray title is told at every tick, to count down to the next try,
  // and after each refresh.
  EXPECT_EQ(env.drain().size(), 6u + 2u);

  // A full refresh (after an edit) leaves the resting items as they are.
  make_due();
  const auto b_before = core.entry({"US", "B"});
  core._refresh_all();
  EXPECT_EQ(us_requests(), 1);
  EXPECT_EQ(kr_requests(), 4);
  EXPECT_EQ(core.entry({"US", "B"}), b_before);

  // The rest is over: one US item tests the source while the others wait,
  // whatever ticks and full refreshes come meanwhile.
  clock.advance(seconds(40));
  server.override_prefix("/v8/finance/chart/", std::nullopt);
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  for (const char* t : {"A", "B", "C"}) {
    server.route(us_path(t), [answered](const test::SeenRequest&) {
      answered.wait();
      return us_chart(11, 9, 2);
    });
  }
  make_due({"A", "B", "C"});
  core.scheduler_tick();
  ASSERT_TRUE(eventually([&] { return server.in_flight() == 1; }));
  EXPECT_EQ(server.seen().back().path, us_path("A"));
  core._refresh_all();  // the Korean items alone: the test request is out
  make_due({"B", "C"});
  core.scheduler_tick();
  EXPECT_EQ(us_requests(), 2);
  EXPECT_EQ(kr_requests(), 6);
  answer.set_value();
  settle();
  EXPECT_EQ(core.access_for("US"), Access::kOpen);

  // Open again: one item per tick as before.
  make_due({"B", "C"});
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(server.requests(us_path("A")), 2);
  EXPECT_EQ(server.requests(us_path("B")), 1);
  EXPECT_EQ(server.requests(us_path("C")), 1);
}

TEST_F(ThrottledRefresh, AFullRefreshAfterTheRestSendsOneTestRequestNotABurst) {
  AppCore& core = make();
  server.override_prefix("/v8/finance/chart/", throttled(429, {"30"}));
  core._refresh_all();
  // The fetches that ran before the first answer came back were sent; the
  // ones still queued were turned away and left their items as they were.
  const int sent = us_requests();
  EXPECT_GE(sent, 1);
  EXPECT_EQ(core.access_for("US"), Access::kClosed);

  clock.advance(seconds(30));
  server.override_prefix("/v8/finance/chart/", std::nullopt);
  core._refresh_all();
  EXPECT_EQ(us_requests(), sent + 1);
  EXPECT_EQ(core.access_for("US"), Access::kOpen);
  core._refresh_all();
  EXPECT_EQ(us_requests(), sent + 4);
}

TEST_F(ThrottledRefresh, ARefreshTurnedAwayLeavesTheItemAsItWas) {
  AppCore& core = make();
  const WatchItem a = us_item("A");
  core._refresh_one(a);
  const auto good = core.entry(watch_key(a));
  ASSERT_EQ(good->status, "ok");
  const auto good_status = core.fetch_status(watch_key(a));

  server.override_prefix(us_path("B"), throttled(429, {"40"}));
  core._refresh_one(us_item("B"));
  env.drain();
  core._refresh_one(a);  // turned away: nothing sent
  EXPECT_EQ(server.requests(us_path("A")), 1);
  EXPECT_EQ(core.entry(watch_key(a)), good);
  EXPECT_EQ(env.drain(), std::vector{UiCommand::bare(cmd::REFRESH_MENU)});

  // Its status is the one of its last fetch, with the source's rest beside it.
  const auto st = core.fetch_status(watch_key(a));
  ASSERT_TRUE(st && st->rest);
  EXPECT_EQ(st->last_good, good_status->last_good);
  EXPECT_FALSE(st->failed);
  EXPECT_EQ(st->rest->route, QuoteRoute::kUsChart);
  EXPECT_EQ(st->rest->http_status, 429);
  EXPECT_NEAR(st->rest->retry_at, epoch_seconds(instant_now()) + 40, 5);
  EXPECT_TRUE(is_stale("US", st, freshness_now(core.clocks, true), core.enabled_snapshot().size()));
  // A Korean item is not touched by the US rest; an item never fetched
  // still learns that its source rests.
  EXPECT_EQ(core.fetch_status({"KR", "005930"}), std::nullopt);
  EXPECT_TRUE(core.fetch_status({"US", "C"})->rest);
}

TEST_F(ThrottledRefresh, TheKoreanJsonsPollingIntervalIsAFloorWhileItServes) {
  Reply json{200, R"({"pollingInterval":30000,"datas":[]})", "application/json"};
  server.route("/api/realtime/domestic/stock/005930", json);
  server.override_prefix(kPage, throttled(429, {"60"}));
  AppCore& core = make();
  EXPECT_EQ(core.interval_floor("KR"), 0);
  core._refresh_one(kr_item("005930"));  // the page: throttled, and the JSON in its place
  EXPECT_EQ(core.interval_floor("KR"), 30);
  core._refresh_one(kr_item("005930"));  // the JSON alone while the page rests
  EXPECT_EQ(core.interval_floor("KR"), 30);
  EXPECT_EQ(core.fetch_status({"KR", "005930"})->interval_floor_s, 30);
  EXPECT_EQ(core.interval_floor("US"), 0);
  // The page back, the JSON no longer serves and its floor no longer counts.
  clock.advance(seconds(60));
  server.override_prefix(kPage, std::nullopt);
  core._refresh_one(kr_item("005930"));
  EXPECT_EQ(core.interval_floor("KR"), 0);
}

// A suspend counts toward a rest as it does toward every age and due time:
// the sources' rests and the Korean source's spell on the JSON alone are
// measured on the monotonic clock the rest of the program reads, the one
// that counts time asleep. Here both of the program's clocks jump as a
// suspend moves them, and no other clock moves.
TEST_F(ThrottledRefresh, TimeAsleepCountsTowardRestsAndTheJsonSpell) {
  test::use_server(env, server);
  AppCore& core = env.make({kr_item("005930"), us_item("A")});
  std::atomic<double> monotonic{1'000'000};
  std::atomic<long long> wall_us{duration_cast<microseconds>(instant_now().time_since_epoch()).count()};
  core.clocks.monotonic = [&] { return monotonic.load(); };
  core.clocks.wall = [&] { return Instant{microseconds{wall_us.load()}}; };
  auto sleep_for = [&](seconds s) {
    monotonic = monotonic + static_cast<double>(s.count());
    wall_us += duration_cast<microseconds>(s).count();
  };

  server.override_prefix("/v8/finance/chart/", throttled(429, {"60"}));
  core._refresh_one(us_item("A"));
  ASSERT_EQ(core.access_for("US"), Access::kClosed);
  const double retry_at = core.fetch_status({"US", "A"})->rest->retry_at;
  EXPECT_NEAR(retry_at, epoch_seconds(core.clocks.wall()) + 60, 1);
  // Half the rest asleep: the next try is still due when it was.
  sleep_for(seconds(30));
  EXPECT_NEAR(core.fetch_status({"US", "A"})->rest->retry_at, retry_at, 1);
  EXPECT_EQ(core.access_for("US"), Access::kClosed);
  // The rest's whole length asleep: it is over on waking.
  sleep_for(seconds(31));
  EXPECT_EQ(core.access_for("US"), Access::kProbe);
  server.override_prefix("/v8/finance/chart/", std::nullopt);
  core._refresh_one(us_item("A"));
  EXPECT_EQ(core.access_for("US"), Access::kOpen);

  // Two answers saying the page is gone switch the Korean source to the
  // JSON for half an hour; asleep for that long, it tries the page again.
  server.route("/api/realtime/domestic/stock/005930",
               test::Reply{200, R"({"pollingInterval":7000,"datas":[]})", "application/json"});
  server.override_prefix(kPage, test::Reply{410, "gone"});
  core._refresh_one(kr_item("005930"));
  core._refresh_one(kr_item("005930"));
  core._refresh_one(kr_item("005930"));
  EXPECT_EQ(kr_requests(), 2);  // the third fetch read the JSON alone
  sleep_for(minutes(30));
  server.override_prefix(kPage, std::nullopt);
  core._refresh_one(kr_item("005930"));
  EXPECT_EQ(kr_requests(), 3);
  EXPECT_EQ(core.entry({"KR", "005930"})->status, "ok");
}

// The tray title counts the rows the floating window greys: during a rest
// every row of the resting source, and after it each row until it is
// fetched fine again.
TEST_F(ThrottledRefresh, TheTrayTitleCountsTheRowsTheWindowGreys) {
  AppCore& core = make();
  // The real time of day, both markets in their regular sessions: the
  // title's line on the sessions is not this test's.
  auto in_session = [&] {
    FreshnessNow now = freshness_now(core.clocks, true);
    now.sessions = test::sessions_in(SessionState::kRegular, SessionState::kRegular);
    return now;
  };
  auto title = [&] {
    std::vector<TrayItem> items;
    for (const auto& w : core.enabled_snapshot())
      items.push_back({w.market, core.fetch_status(watch_key(w))});
    return tray_title(items, core.provider_kr.on_fallback(), in_session());
  };
  // What the window greys, as it decides it.
  auto greyed = [&] {
    const FreshnessNow now = in_session();
    const auto enabled = core.enabled_snapshot();
    return std::count_if(enabled.begin(), enabled.end(), [&](const WatchItem& w) {
      return is_stale(w.market, core.fetch_status(watch_key(w)), now, enabled.size());
    });
  };
  core._refresh_all();
  EXPECT_EQ(title(), "Quotray");

  server.override_prefix("/v8/finance/chart/", throttled(429, {"40"}));
  core._refresh_one(us_item("A"));
  EXPECT_EQ(greyed(), 3);
  EXPECT_EQ(title(), "Quotray — 3/5 종목 갱신 실패\n미국 시세 요청 제한 — 40초 후 재시도");

  // The rest over: B tests the source and comes back; A's row stays grey
  // until it is fetched again.
  clock.advance(seconds(40));
  server.override_prefix("/v8/finance/chart/", std::nullopt);
  core._refresh_one(us_item("B"));
  EXPECT_EQ(greyed(), 1);
  EXPECT_EQ(title(), "Quotray — 1/5 종목 갱신 실패");
  core._refresh_one(us_item("A"));
  EXPECT_EQ(greyed(), 0);
  EXPECT_EQ(title(), "Quotray");
}

// ---- what the user is told ------------------------------------------------------

// The local times below are New York's, set for each test (Windows' C
// library does not read the TZ the test runner sets).
class RestTexts : public ::testing::Test {
 protected:
  void SetUp() override { test::set_machine_zone("America/New_York"); }
  void TearDown() override { test::reset_machine_zone(); }
};

constexpr double kStamp = 1776276201;  // 2026-04-15 14:03:21 EDT

FetchStatus resting(std::optional<double> last_good, double retry_at, bool probing = false,
                    QuoteRoute route = QuoteRoute::kUsChart) {
  FetchStatus s{false, last_good, QuoteRoute::kUsChart, {}};
  s.last_good_wall = last_good;  // both clocks read alike here
  s.rest = RestNotice{route, 429, retry_at, probing};
  return s;
}

TEST_F(RestTexts, RowHoverText) {
  const double now = kStamp + 20;
  struct Case {
    const char* name;
    FetchStatus status;
    std::string text;
  } cases[] = {
      {"resting", resting(kStamp, kStamp + 60),
       "마지막 갱신 14:03:21 (20초 전)\n출처: 미국 차트 API\n요청이 많아 잠시 쉬는 중 (미국 차트 API) — "
       "14:04:21에 다시 시도"},
      {"testing again", resting(kStamp, kStamp, true),
       "마지막 갱신 14:03:21 (20초 전)\n출처: 미국 차트 API\n요청이 많아 잠시 쉬는 중 (미국 차트 API) — "
       "다시 시도하는 중"},
      {"never a quote", resting(std::nullopt, kStamp + 3600, false, QuoteRoute::kKrApi),
       "아직 시세를 받지 못함\n요청이 많아 잠시 쉬는 중 (한국 시세 JSON 대체 경로) — 15:03:21에 다시 시도"},
  };
  const FreshnessNow both{now, Instant{std::chrono::microseconds{static_cast<long long>(now * 1e6)}},
                          test::sessions_in(SessionState::kRegular, SessionState::kRegular)};
  for (const auto& c : cases) {
    EXPECT_EQ(row_status_text(c.status, both, true), c.text) << c.name;
    EXPECT_TRUE(is_stale("US", c.status, both, 1)) << c.name;
  }
}

TEST_F(RestTexts, TrayTitleNamesTheRestingSource) {
  const double now = kStamp;
  const FreshnessNow both{now, Instant{std::chrono::microseconds{static_cast<long long>(now * 1e6)}},
                          test::sessions_in(SessionState::kRegular, SessionState::kRegular)};
  FetchStatus ok{false, kStamp, QuoteRoute::kKrPage, {}};
  FetchStatus throttled_now{
      true, kStamp, QuoteRoute::kUsChart, {QuoteRoute::kUsChart, FetchFailure::kThrottled, 429}};
  throttled_now.rest = RestNotice{QuoteRoute::kUsChart, 429, now + 40};
  struct Case {
    const char* name;
    std::vector<TrayItem> items;
    std::string title;
  } cases[] = {
      {"US resting",
       {{"KR", ok}, {"US", throttled_now}, {"US", resting(kStamp, now + 40)}},
       "Quotray — 2/3 종목 갱신 실패\n미국 시세 요청 제한 — 40초 후 재시도"},
      {"Korean resting, testing again",
       {{"KR", resting(kStamp, now, true, QuoteRoute::kKrPage)}, {"US", ok}},
       "Quotray — 1/2 종목 갱신 실패\n한국 시세 요청 제한 — 다시 시도하는 중"},
      {"a long rest",
       {{"US", resting(kStamp, now + 3000)}},
       "Quotray — 1/1 종목 갱신 실패\n미국 시세 요청 제한 — 50분 후 재시도"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_title(c.items, false, both), c.title) << c.name;
}

TEST_F(RestTexts, WaitsRoundUp) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{-5, "0초 후"},
               {0.2, "1초 후"},
               {40, "40초 후"},
               {99, "99초 후"},
               {100, "2분 후"},
               {3000, "50분 후"},
               {3599, "1시간 후"},
               {3600, "1시간 후"},
               {3661, "1시간 2분 후"},
               {std::nan(""), "0초 후"},
               {1e300, "277777시간 47분 후"}};
  for (const auto& c : cases) EXPECT_EQ(wait_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace quotray
