// US pre-market and after-hours prices in the refresh: the session the US
// source is told (calendar and setting "시간외 시세 표시"), the request it
// makes, and the session stored with the quote.
#include <gtest/gtest.h>

#include "core/calendar.h"
#include "fixture_quotes.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::us_chart;
using test::us_path;

// New York's wall time on a date of 2026 (EDT until November 1, EST after).
Instant ny(unsigned mo, unsigned d, int h, int m, int s = 0) {
  const int offset = mo < 11 ? 4 : 5;
  return Instant{sys_days{year{2026} / month{mo} / day{d}} + hours(h + offset) + minutes(m) + seconds(s)};
}

constexpr const char* kCalendar =
    "2026-11-26 NYSE closed 추수감사절\n"
    "2026-11-27 NYSE hours 09:30-13:00 post=13:00-17:00 추수감사절 다음 날 (조기 폐장)\n";

class UsMomentAt : public ::testing::Test {
 protected:
  UsMomentAt() { set_market_calendar(MarketCalendar::parse(kCalendar)); }
  ~UsMomentAt() override { set_market_calendar(MarketCalendar()); }
};

TEST_F(UsMomentAt, TheCalendarsSessionAndTheSetting) {
  constexpr auto kPre = SessionState::kPre;
  constexpr auto kPost = SessionState::kPost;
  constexpr auto kRegular = SessionState::kRegular;
  constexpr auto kClosed = SessionState::kClosed;
  struct Case {
    const char* name;
    Instant t;
    SessionState on, off;  // the state told with the setting on, off
    Instant start, end;    // of the pre-market or after-hours
  } cases[] = {
      {"pre-market", ny(4, 15, 8, 0), kPre, kClosed, ny(4, 15, 4, 0), ny(4, 15, 9, 30)},
      {"regular", ny(4, 15, 10, 0), kRegular, kRegular, ny(4, 15, 9, 30), ny(4, 15, 16, 0)},
      {"after-hours", ny(4, 15, 17, 30), kPost, kClosed, ny(4, 15, 16, 0), ny(4, 15, 20, 0)},
      {"night", ny(4, 15, 21, 0), kClosed, kClosed, {}, {}},
      {"after an early close", ny(11, 27, 14, 0), kPost, kClosed, ny(11, 27, 13, 0), ny(11, 27, 17, 0)},
      {"after the early after-hours", ny(11, 27, 17, 30), kClosed, kClosed, {}, {}},
      {"holiday", ny(11, 26, 8, 0), SessionState::kHoliday, SessionState::kHoliday, {}, {}},
  };
  for (const auto& c : cases) {
    const UsMoment on = us_moment_at(c.t, true);
    EXPECT_EQ(on.state, c.on) << c.name;
    EXPECT_EQ(on.now, c.t) << c.name;
    if (c.on == kPre || c.on == kPost) {
      EXPECT_EQ(on.start, c.start) << c.name;
      EXPECT_EQ(on.end, c.end) << c.name;
    }
    EXPECT_EQ(us_moment_at(c.t, false).state, c.off) << c.name;
  }
}

class UsExtendedRefresh : public ::testing::Test {
 protected:
  UsExtendedRefresh() {
    // The plain request gets a regular answer, the extended one the
    // session's bars.
    server.route(us_path("AAPL"), [](const test::SeenRequest& r) {
      if (r.query.empty()) return us_chart(201.5, 199.8, 48213100);
      return test::Reply{200, test::read_fixture("yahoo-chart-1m-prepost-aapl-20260415-premarket.json"),
                         "application/json"};
    });
    test::use_server(env, server);
  }
  AppCore& make(bool extended) {
    AppConfig cfg;
    cfg.watchlist = {item};
    cfg.show_extended_hours = extended;
    env.core = std::make_unique<AppCore>(std::move(cfg));
    env.core->clocks.wall = [] { return ny(4, 15, 8, 0, 30); };  // the pre-market
    return *env.core;
  }

  const WatchItem item{"AAPL", "AAPL", "US"};
  test::FixtureServer server;
  test::CoreEnv env;
};

TEST_F(UsExtendedRefresh, TheSettingDecidesTheRequestAndTheSession) {
  AppCore& core = make(true);
  core._refresh_one(item);
  EXPECT_EQ(server.seen().back().query,
            "period1=1776240000&period2=1776254490&interval=1m&includePrePost=true");
  EXPECT_EQ(core.entry(watch_key(item)),
            CacheEntry::ok({204.12, 201.5, 98530}, *core.entry(watch_key(item))->rev));
  EXPECT_EQ(core.fetch_status(watch_key(item))->session, SessionState::kPre);

  // Off: the plain request at once, and its quote is a regular one.
  core.set_show_extended_hours(false);
  EXPECT_FALSE(core.cfg.show_extended_hours);
  core._refresh_one(item);
  EXPECT_EQ(server.seen().back().target, "/v8/finance/chart/AAPL");
  EXPECT_EQ(core.entry(watch_key(item))->price, 201.5);
  EXPECT_EQ(core.fetch_status(watch_key(item))->session, SessionState::kRegular);

  core.set_show_extended_hours(true);
  core._refresh_one(item);
  EXPECT_EQ(core.fetch_status(watch_key(item))->session, SessionState::kPre);
}

TEST_F(UsExtendedRefresh, OffInTheFileOffFromTheStart) {
  AppCore& core = make(false);
  core._refresh_one(item);
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].target, "/v8/finance/chart/AAPL");
  EXPECT_EQ(core.fetch_status(watch_key(item))->session, SessionState::kRegular);
}

}  // namespace
}  // namespace quotray
