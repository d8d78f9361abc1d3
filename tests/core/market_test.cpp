#include <gtest/gtest.h>

#include <QTimeZone>

#include "base/log.h"
#include "core/market.h"
#include "temp_dir.h"

namespace quotray {
namespace {

struct SessionCase {
  const char* market;
  const char* time;  // ISO 8601; with Z/offset an instant, without a wall-clock time in the market's zone
  bool open;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.market << " " << c.time; }

class MarketSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(MarketSession, Answers) {
  const auto& c = GetParam();
  const auto t = parse_market_time(c.time);
  ASSERT_TRUE(t) << c.time;
  EXPECT_EQ(is_market_open(c.market, *t), c.open) << c.market << " " << c.time;
}

// 2026-03-02 and 2026-03-09 are Mondays, 2026-01-09, 2026-03-06 and 2026-07-10 Fridays.
INSTANTIATE_TEST_SUITE_P(
    Table, MarketSession,
    ::testing::Values(
        // Monday 00:00 UTC: 09:00 Monday in Seoul, 19:00 Sunday in New York.
        SessionCase{"KR", "2026-03-02T00:00:00Z", true}, SessionCase{"US", "2026-03-02T00:00:00Z", false},
        // Bounds in Seoul, inclusive to the microsecond.
        SessionCase{"KR", "2026-03-06T08:59:59+09:00", false},
        SessionCase{"KR", "2026-03-06T09:00:00+09:00", true},
        SessionCase{"KR", "2026-03-06T15:30:00+09:00", true},
        SessionCase{"KR", "2026-03-06T15:30:01+09:00", false},
        SessionCase{"KR", "2026-03-06T06:30:00.000001Z", false},
        // Bounds in New York (winter, UTC-5).
        SessionCase{"US", "2026-03-02T09:29:59-05:00", false},
        SessionCase{"US", "2026-03-02T09:30:00-05:00", true},
        SessionCase{"US", "2026-03-02T16:00:00-05:00", true},
        SessionCase{"US", "2026-03-02T16:00:01-05:00", false},
        // Friday 21:00 UTC: 16:00 in New York in January, 17:00 in July.
        SessionCase{"US", "2026-01-09T21:00:00Z", true}, SessionCase{"US", "2026-07-10T21:00:00Z", false},
        // Daylight saving begins Sunday 2026-03-08: the Monday's bell rings at 13:30 UTC.
        SessionCase{"US", "2026-03-09T13:29:59Z", false}, SessionCase{"US", "2026-03-09T13:30:00Z", true},
        SessionCase{"US", "2026-03-09T20:00:00Z", true}, SessionCase{"US", "2026-03-09T20:00:01Z", false},
        // ...and ends Sunday 2026-11-01: the Monday's bell rings at 14:30 UTC again.
        SessionCase{"US", "2026-11-02T14:29:59Z", false}, SessionCase{"US", "2026-11-02T14:30:00Z", true},
        // An instant given with another zone's offset is converted.
        SessionCase{"KR", "2026-03-05T19:00:00-05:00", true},
        // Weekends, in each market's own days.
        SessionCase{"KR", "2026-03-07T10:00:00+09:00", false},
        SessionCase{"US", "2026-03-08T10:00:00-04:00", false},
        SessionCase{"KR", "2026-03-07T00:30:00Z", false},  // Saturday 09:30 in Seoul
        // A weekday public holiday (Korea's Independence Movement Day, observed 2026-03-02) is open.
        SessionCase{"KR", "2026-03-02T10:00:00", true},
        // Wall-clock times without a zone are the market's own local time.
        SessionCase{"KR", "2026-03-06T15:30:00", true}, SessionCase{"KR", "2026-03-06T15:30:00.5", false},
        SessionCase{"US", "2026-03-09T09:30:00", true}, SessionCase{"US", "2026-03-09T09:29:59.999", false},
        SessionCase{"US", "2026-03-09 16:00:00", true}, SessionCase{"US", "2026-03-07T12:00", false},
        // Market codes are compared exactly.
        SessionCase{"us", "2026-03-09T14:00:00Z", false}, SessionCase{"", "2026-03-09T14:00:00Z", false},
        SessionCase{"KRX", "2026-03-02T01:00:00Z", false}));

TEST(MarketTime, ParsesInstantsAndWallTimes) {
  using namespace std::chrono;
  const auto wall = parse_market_time("2026-03-09T09:30:15.25");
  ASSERT_TRUE(wall && std::holds_alternative<WallTime>(*wall));
  EXPECT_EQ(std::get<WallTime>(*wall).time_since_epoch(),
            local_days(2026y / March / 9).time_since_epoch() + 9h + 30min + 15s + 250ms);

  const auto utc = sys_days(2026y / March / 9) + 13h + 30min;
  for (const char* text : {"2026-03-09T13:30:00Z", "2026-03-09T09:30:00-04:00", "2026-03-09T22:30+0900",
                           "2026-03-09T08:30:00-05"}) {
    const auto t = parse_market_time(text);
    ASSERT_TRUE(t && std::holds_alternative<Instant>(*t)) << text;
    EXPECT_EQ(std::get<Instant>(*t), utc) << text;
  }
  for (const char* bad :
       {"", "2026-03-09", "2026-02-30T10:00:00", "2026-03-09T24:00:00", "2026-03-09T10:00:00+",
        "2026-03-09T10:00:00Zjunk", "09:30 2026-03-09", "2026-03-09T10:00:00."}) {
    EXPECT_FALSE(parse_market_time(bad)) << bad;
  }
}

// Zones are looked up by name, the next name when one is unknown.
TEST(MarketZones, UnknownNamesFallThroughToTheNextChoice) {
  using namespace std::chrono;
  const Instant monday_utc{sys_days(2026y / March / 9) + 13h + 30min};  // 09:30 in New York, 22:30 in Seoul

  const QTimeZone us = resolve_zone({"Nowhere/Unknown", "America/New_York"});
  ASSERT_TRUE(us.isValid());
  EXPECT_EQ(us.id(), "America/New_York");
  EXPECT_EQ(time_of_day(wall_time_in(us, monday_utc)), 9h + 30min);
  // The zone the market hours use is the same clock, whichever name served.
  EXPECT_EQ(wall_time_in(eastern_zone(), monday_utc), wall_time_in(us, monday_utc));

  const QTimeZone kr = resolve_zone({"Nowhere/Unknown"}, 9 * 3600);
  ASSERT_TRUE(kr.isValid());
  EXPECT_EQ(wall_time_in(kr, monday_utc), wall_time_in(seoul_zone(), monday_utc));
  EXPECT_EQ(time_of_day(wall_time_in(kr, monday_utc)), 22h + 30min);

  EXPECT_FALSE(resolve_zone({"Nowhere/Unknown", "Also/Unknown"}).isValid());
}

TEST(MarketZones, AMissingZoneIsOneErrorRecordAtStart) {
  test::TempDir dir;
  log::open(dir.path() / "app.log");
  // This system knows the zones: nothing to say.
  check_market_zones();
  EXPECT_EQ(test::read_file(dir.path() / "app.log"), "");

  EXPECT_TRUE(report_missing_zone(resolve_zone({"Nowhere/Unknown"}), "Nowhere/Unknown"));
  EXPECT_FALSE(report_missing_zone(resolve_zone({"America/New_York"}), "America/New_York"));
  const std::string log = test::read_file(dir.path() / "app.log");
  log::close();
  EXPECT_NE(log.find("[ERROR] market hours: no time zone Nowhere/Unknown;"), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), log.rfind("[ERROR]")) << log;
}

}  // namespace
}  // namespace quotray
