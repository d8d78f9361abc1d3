// Today's points of each item: which quotes make them, how a day holds
// them, the refresh path that adds them, and their file across a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/day_series.h"
#include "core/market.h"
#include "fixture_quotes.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using test::read_file;
using test::write_file;

Instant at(const char* iso) {
  const auto t = parse_market_time(iso);
  EXPECT_TRUE(t && std::holds_alternative<Instant>(*t)) << iso;
  return std::get<Instant>(*t);
}

local_days date(int y, unsigned m, unsigned d) { return local_days{year(y) / month(m) / day(d)}; }

constexpr std::int32_t hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

using DayAndTime = std::optional<std::pair<local_days, std::int32_t>>;
DayAndTime on(local_days d, std::int32_t sec) { return std::pair{d, sec}; }

// ---- Which quotes make points, and of which day ----

struct QuoteCase {
  const char* what;
  const char* market;
  const char* when;  // an instant
  double price;
  bool nxt;
  DayAndTime point;  // the market's date and time of day
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.what; }

class DayQuoteRule : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(DayQuoteRule, PlacesTheQuoteOnItsMarketsClock) {
  const auto& c = GetParam();
  const auto q = day_quote(c.market, at(c.when), c.price, 100, c.nxt);
  ASSERT_EQ(q.has_value(), c.point.has_value());
  if (!q) return;
  EXPECT_EQ(q->day, c.point->first);
  EXPECT_EQ(q->sec, c.point->second);
  EXPECT_EQ(q->price, c.price);
}

// The tests run with the machine in New York, so Korean dates differ from
// the machine's. 2026-04-15 is a Wednesday; 2026-03-08 US daylight saving begins.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Table, DayQuoteRule,
    ::testing::Values(
        QuoteCase{"KR session", "KR", "2026-04-15T00:30:00Z", 71500, false,
                  on(date(2026, 4, 15), hms(9, 30, 0))},
        // 08:30 in Seoul is the evening before in UTC and in New York: the
        // point is of the Korean day.
        QuoteCase{"KR NXT before the bell", "KR", "2026-04-14T23:30:00Z", 71500, true,
                  on(date(2026, 4, 15), hms(8, 30, 0))},
        QuoteCase{"KR price before the bell is yesterday's", "KR", "2026-04-14T23:30:00Z", 71500, false,
                  std::nullopt},
        QuoteCase{"KR close, grace end", "KR", "2026-04-15T06:40:00Z", 71500, false,
                  on(date(2026, 4, 15), hms(15, 40, 0))},
        QuoteCase{"KR after the grace", "KR", "2026-04-15T06:40:01Z", 71500, false, std::nullopt},
        QuoteCase{"KR NXT evening", "KR", "2026-04-15T11:10:00Z", 71500, true,
                  on(date(2026, 4, 15), hms(20, 10, 0))},
        QuoteCase{"KR NXT after its grace", "KR", "2026-04-15T11:10:01Z", 71500, true, std::nullopt},
        QuoteCase{"KR Saturday", "KR", "2026-04-18T01:00:00Z", 71500, true, std::nullopt},
        // Daylight saving: the bell at 13:30 UTC on the Monday, 14:30 the Friday before.
        QuoteCase{"US bell in summer time", "US", "2026-03-09T13:30:00Z", 182.31, false,
                  on(date(2026, 3, 9), hms(9, 30, 0))},
        QuoteCase{"US before the bell in summer time", "US", "2026-03-09T13:29:59Z", 182.31, false,
                  std::nullopt},
        QuoteCase{"US bell in winter time", "US", "2026-03-06T14:30:00Z", 182.31, false,
                  on(date(2026, 3, 6), hms(9, 30, 0))},
        QuoteCase{"US close, grace end", "US", "2026-03-09T20:10:00Z", 182.31, false,
                  on(date(2026, 3, 9), hms(16, 10, 0))},
        QuoteCase{"US has no NXT hours", "US", "2026-03-09T12:30:00Z", 182.31, true, std::nullopt},
        QuoteCase{"another market code", "XX", "2026-04-15T00:30:00Z", 10, false, std::nullopt},
        QuoteCase{"price 0", "KR", "2026-04-15T00:30:00Z", 0, false, std::nullopt},
        QuoteCase{"negative price", "KR", "2026-04-15T00:30:00Z", -5, false, std::nullopt},
        QuoteCase{"NaN price", "KR", "2026-04-15T00:30:00Z", kNaN, false, std::nullopt},
        QuoteCase{"infinite price", "KR", "2026-04-15T00:30:00Z", kInf, false, std::nullopt},
        QuoteCase{"absurd price", "KR", "2026-04-15T00:30:00Z", 1e12, false, std::nullopt}));

// The day a point belongs to turns at each market's own midnight: Seoul's
// (UTC+9, no daylight saving) and New York's, an hour earlier in UTC once
// daylight saving has begun (2026-03-08).
TEST(MarketDay, TurnsAtTheMarketsMidnight) {
  struct Case {
    const char* market;
    const char* when;
    local_days day;
  } cases[] = {
      {"KR", "2026-04-15T14:59:59Z", date(2026, 4, 15)}, {"KR", "2026-04-15T15:00:00Z", date(2026, 4, 16)},
      {"US", "2026-03-06T04:59:59Z", date(2026, 3, 5)},  {"US", "2026-03-06T05:00:00Z", date(2026, 3, 6)},
      {"US", "2026-03-10T03:59:59Z", date(2026, 3, 9)},  {"US", "2026-03-10T04:00:00Z", date(2026, 3, 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(market_day(c.market, at(c.when)), c.day) << c.market << " " << c.when;
  EXPECT_EQ(market_day("XX", at("2026-04-15T00:00:00Z")), std::nullopt);
}

TEST(DayQuoteRule, APreviousCloseThatIsNoPriceCountsAsNone) {
  for (double prev : {kNaN, -1.0, kInf}) {
    const auto q = day_quote("KR", at("2026-04-15T00:30:00Z"), 100, prev, false);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prev_close, 0);
  }
}

// ---- How a day keeps its points ----

struct Step {
  int day;  // of April 2026
  std::int32_t sec;
  double price;
};

struct SeriesCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<DayPoint> points;  // after the last step
  local_days day;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.what; }

class DaySeriesRule : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(DaySeriesRule, Keeps) {
  const auto& c = GetParam();
  DaySeries s;
  for (const Step& st : c.steps)
    add_day_point(s, DayQuote{date(2026, 4, static_cast<unsigned>(st.day)), st.sec, st.price, 90, false});
  EXPECT_EQ(s.points, c.points);
  EXPECT_EQ(s.day, c.day);
}

const std::int32_t k9 = hms(9, 0, 0);
INSTANTIATE_TEST_SUITE_P(
    Table, DaySeriesRule,
    ::testing::Values(
        SeriesCase{"one point per refresh",
                   {{15, k9, 100}, {15, k9 + 10, 101}, {15, k9 + 31, 99}},
                   {{k9, 100}, {k9 + 10, 101}, {k9 + 31, 99}},
                   date(2026, 4, 15)},
        SeriesCase{"one point per ten seconds: the latest price in each",
                   {{15, k9, 100}, {15, k9 + 4, 101}, {15, k9 + 9, 102}, {15, k9 + 10, 103}},
                   {{k9 + 9, 102}, {k9 + 10, 103}},
                   date(2026, 4, 15)},
        SeriesCase{
            "a run of one price keeps its ends",
            {{15, k9, 100}, {15, k9 + 10, 101}, {15, k9 + 20, 101}, {15, k9 + 30, 101}, {15, k9 + 40, 102}},
            {{k9, 100}, {k9 + 10, 101}, {k9 + 30, 101}, {k9 + 40, 102}},
            date(2026, 4, 15)},
        SeriesCase{"the same quote twice", {{15, k9, 100}, {15, k9, 100}}, {{k9, 100}}, date(2026, 4, 15)},
        SeriesCase{"a new day starts anew",
                   {{14, k9, 100}, {14, k9 + 60, 101}, {15, k9 + 5, 90}},
                   {{k9 + 5, 90}},
                   date(2026, 4, 15)},
        SeriesCase{"the clock set back a day starts anew too",
                   {{15, k9, 100}, {14, k9 + 60, 101}},
                   {{k9 + 60, 101}},
                   date(2026, 4, 14)},
        SeriesCase{"the clock set back within the day drops what came after",
                   {{15, k9, 100}, {15, k9 + 600, 101}, {15, k9 + 900, 102}, {15, k9 + 300, 103}},
                   {{k9, 100}, {k9 + 300, 103}},
                   date(2026, 4, 15)}));

TEST(DaySeriesRule, SaysWhetherAnythingChanged) {
  DaySeries s;
  const DayQuote q{date(2026, 4, 15), k9, 100, 90, false};
  EXPECT_TRUE(add_day_point(s, q));
  EXPECT_FALSE(add_day_point(s, q));
  EXPECT_TRUE(add_day_point(s, DayQuote{date(2026, 4, 15), k9, 100, 91, false}));  // a new previous close
  EXPECT_TRUE(add_day_point(s, DayQuote{date(2026, 4, 15), k9, 100, 91, true}));   // the NXT venue used
  EXPECT_TRUE(s.nxt);
  EXPECT_TRUE(add_day_point(s, DayQuote{date(2026, 4, 15), k9 + 10, 100, 91, false}));
  EXPECT_TRUE(s.nxt);  // for the rest of the day
}

TEST(DaySeriesRule, BeyondTheCapTheDayIsThinnedEvenlyKeepingItsEndsAndExtremes) {
  DaySeries s;
  const std::int32_t start = hms(8, 0, 0);
  constexpr int kQuotes = 5000;
  for (int i = 0; i < kQuotes; ++i) {
    // A zigzag with one high and one low far from the ends.
    double price = 1000 + (i % 7);
    if (i == 1234) price = 2000;
    if (i == 3333) price = 500;
    add_day_point(s, DayQuote{date(2026, 4, 15), start + i * kDayPointWindow, price, 990, true});
    ASSERT_LE(s.points.size(), kDayPointCap);
  }
  EXPECT_EQ(s.points.front().sec, start);
  EXPECT_EQ(s.points.back().sec, start + (kQuotes - 1) * kDayPointWindow);
  const auto has = [&](double p) {
    return std::any_of(s.points.begin(), s.points.end(), [p](const DayPoint& d) { return d.price == p; });
  };
  EXPECT_TRUE(has(2000));
  EXPECT_TRUE(has(500));
  // Thinned once, at 4097: the first 4097 quotes became 2048, evenly.
  EXPECT_EQ(s.points.size(), kDayPointCap / 2 + (kQuotes - kDayPointCap - 1));
  for (std::size_t i = 1; i < 2040; ++i) {
    const auto gap = s.points[i].sec - s.points[i - 1].sec;
    EXPECT_TRUE(gap >= kDayPointWindow && gap <= 3 * kDayPointWindow) << i << ": " << gap;
  }
}

// ---- The refresh path ----

class DayFromRefresh : public ::testing::Test {
 protected:
  AppCore& make(std::vector<WatchItem> items, const char* now) {
    test::use_server(env, server);
    AppCore& core = env.make(std::move(items));
    clock = at(now);
    core.clocks.wall = [this] { return clock; };
    return core;
  }
  test::FixtureServer server;
  test::CoreEnv env;
  Instant clock;
};

TEST_F(DayFromRefresh, EachFreshQuoteIsAPointAndAFailedFetchAddsNothing) {
  const WatchItem aapl{"AAPL", "AAPL", "US"};
  const WatchKey key = watch_key(aapl);
  server.route(test::us_path("AAPL"), test::us_chart(182.31, 180, 1000));
  AppCore& core = make({aapl}, "2026-03-09T14:00:00Z");  // 10:00 in New York

  core._refresh_one(aapl);
  ASSERT_TRUE(core.day_series_today(key).series);
  EXPECT_EQ(core.day_series_today(key).series->points, (std::vector<DayPoint>{{hms(10, 0, 0), 182.31}}));
  EXPECT_EQ(core.day_series_today(key).series->prev_close, 180);

  server.route(test::us_path("AAPL"), test::Reply{500, "down"});
  clock += seconds(30);
  core._refresh_one(aapl);
  ASSERT_TRUE(core.fetch_status(key)->failed);
  EXPECT_EQ(core.day_series_today(key).series->points.size(), 1u);

  server.route(test::us_path("AAPL"), test::us_chart(183.5, 180, 1200));
  clock += seconds(30);
  core._refresh_one(aapl);
  EXPECT_EQ(core.day_series_today(key).series->points,
            (std::vector<DayPoint>{{hms(10, 0, 0), 182.31}, {hms(10, 1, 0), 183.5}}));

  // The next day has nothing until its first quote; removing the item drops its day.
  clock += hours(24);
  EXPECT_FALSE(core.day_series_today(key).series);
  clock -= hours(24);
  core.erase(key);
  EXPECT_FALSE(core.day_series_today(key).series);
}

TEST_F(DayFromRefresh, AKoreanPriceFromNxtShowsTheNxtHours) {
  const WatchItem item{"005930", "삼성전자", "KR"};
  AppCore& core = make({item}, "2026-04-15T08:00:00Z");  // 17:00 in Seoul
  FetchReport report{QuoteRoute::kKrPage};
  report.venue = Venue::kNxt;
  core.store_completed(watch_key(item), CacheEntry::ok({71500, 71000, 5}, 1), report);
  const auto s = core.day_series_today(watch_key(item)).series;
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->nxt);
  EXPECT_EQ(s->points, (std::vector<DayPoint>{{hms(17, 0, 0), 71500}}));
  // The same quote from the KRX figures makes no point at 17:00.
  core.store_completed(watch_key(item), CacheEntry::ok({71600, 71000, 5}, 2),
                       FetchReport{QuoteRoute::kKrPage});
  EXPECT_EQ(core.day_series_today(watch_key(item)).series->points.size(), 1u);
}

// ---- The file ----

DaySeries series_of(local_days d, std::vector<DayPoint> points, double prev = 70000, bool nxt = false) {
  return DaySeries{d, prev, nxt, std::move(points)};
}

TEST(DayFile, RoundTripsExactly) {
  DayBook book;
  book[{"KR", "005930"}] =
      series_of(date(2026, 4, 15), {{hms(8, 0, 5), 71500}, {hms(19, 59, 59), 71600}}, 71000, true);
  book[{"US", "AAPL"}] =
      series_of(date(2026, 4, 14), {{hms(9, 30, 0), 182.31}, {hms(16, 0, 0), 0.07}}, 180.1);
  const std::string text = day_file_text(book);
  EXPECT_EQ(text,
            "quotray day series 1\n"
            "series KR 005930 2026-04-15 71000 nxt\n08:00:05 71500\n19:59:59 71600\n"
            "series US AAPL 2026-04-14 180.1 -\n09:30:00 182.31\n16:00:00 0.07\n");
  EXPECT_EQ(parse_day_file(text), book);
}

TEST(DayFile, LeavesOutWhatCannotBeReadBack) {
  DayBook book;
  book[{"KR", "has blank"}] = series_of(date(2026, 4, 15), {{k9, 1}});
  book[{"KR", std::string(33, '1')}] = series_of(date(2026, 4, 15), {{k9, 1}});
  book[{"KR", "000660"}] = series_of(date(2026, 4, 15), {});
  EXPECT_EQ(day_file_text(book), "quotray day series 1\n");
}

TEST(DayFile, StaysWithinItsBoundWhateverTheBookHolds) {
  // More than the program can hold: 70 items of full days, prices of 17
  // digits. Thinned, the first 64 fit.
  DayBook book;
  for (int i = 0; i < 70; ++i) {
    DaySeries& s = book[{"US", "T" + std::to_string(i)}];
    s.day = date(2026, 4, 15);
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(kDayPointCap); ++k)
      s.points.push_back({k * 10, 123456789.12345678 + k});
  }
  const std::string text = day_file_text(book);
  EXPECT_LE(text.size(), kDayFileBytes);
  const DayBook back = parse_day_file(text);
  EXPECT_EQ(back.size(), kDayFileSeries);
  for (const auto& [key, s] : back) EXPECT_GE(s.points.size(), 500u) << key.second;
}

struct HostileCase {
  const char* what;
  std::string text;
  const char* says;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileDayFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDayFile, IsRefusedWithItsReason) {
  const auto& c = GetParam();
  try {
    parse_day_file(c.text);
    ADD_FAILURE() << "read";
  } catch (const DayFileError& e) {
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
  }
}

const std::string kHead = "quotray day series 1\nseries KR 005930 2026-04-15 71000 -\n";

std::string many_points(int n) {
  std::string s = kHead;
  for (int i = 0; i < n; ++i) s += day_time_text(i) + " 100\n";
  return s;
}

std::string many_series(int n) {
  std::string s = "quotray day series 1\n";
  for (int i = 0; i < n; ++i) s += "series US T" + std::to_string(i) + " 2026-04-15 1 -\n09:30:00 1\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileDayFile,
    ::testing::Values(
        HostileCase{"empty", "", "empty"},
        HostileCase{"another file", "{\"watchlist\": []}\n", "line 1: not a day series file"},
        HostileCase{"cut in a line", kHead + "09:00:00 715", "cut short"},
        HostileCase{"cut after the header", "quotray day series 1\nseries KR 005930 2026-04-15 71000 -\n",
                    "the last series has no points"},
        HostileCase{"NaN price", kHead + "09:00:00 nan\n", "line 3: not a positive price"},
        HostileCase{"infinite price", kHead + "09:00:00 inf\n", "not a positive price"},
        HostileCase{"negative price", kHead + "09:00:00 -71500\n", "not a positive price"},
        HostileCase{"zero price", kHead + "09:00:00 0\n", "not a positive price"},
        HostileCase{"price beyond any", kHead + "09:00:00 1e300\n", "not a positive price"},
        HostileCase{"price past double", kHead + "09:00:00 1e999\n", "not a positive price"},
        HostileCase{"Windows line ends", kHead + "09:00:00 71500\r\n", "not a positive price"},
        HostileCase{"times out of order", kHead + "09:00:10 1\n09:00:00 2\n", "line 4: times out of order"},
        HostileCase{"a time twice", kHead + "09:00:00 1\n09:00:00 2\n", "times out of order"},
        HostileCase{"no time of day", kHead + "24:00:00 1\n", "not a time of day"},
        HostileCase{"no date", "quotray day series 1\nseries KR 005930 2026-02-30 71000 -\n09:00:00 1\n",
                    "not a date"},
        HostileCase{"previous close NaN",
                    "quotray day series 1\nseries KR 005930 2026-04-15 nan -\n09:00:00 1\n",
                    "not a previous close"},
        HostileCase{"point before a series", "quotray day series 1\n09:00:00 1\n",
                    "a point before any series"},
        HostileCase{"a series twice", kHead + "09:00:00 1\nseries KR 005930 2026-04-15 71000 -\n09:00:00 1\n",
                    "a second series"},
        HostileCase{"a venue mark",
                    "quotray day series 1\nseries KR 005930 2026-04-15 71000 krx\n09:00:00 1\n",
                    "not a venue mark"},
        HostileCase{"more points than a day holds", many_points(static_cast<int>(kDayPointCap) + 1),
                    "more than 4096 points"},
        HostileCase{"more series than a list holds", many_series(static_cast<int>(kDayFileSeries) + 1),
                    "more than 64 series"},
        HostileCase{"oversized", std::string(kDayFileBytes + 1, '\n'), "larger than"}));

class DayFileOnDisk : public ::testing::Test {
 protected:
  DayFileOnDisk() { log::open(dir.path() / "app.log"); }
  ~DayFileOnDisk() override { log::close(); }
  fs::path file() const { return dir.path() / "day_series.txt"; }
  int error_records() const {
    const std::string log = read_file(dir.path() / "app.log");
    int n = 0;
    for (std::size_t at = log.find("[ERROR]"); at != std::string::npos; at = log.find("[ERROR]", at + 1)) ++n;
    return n;
  }
  test::TempDir dir;
};

TEST_F(DayFileOnDisk, TodaysSeriesAreReadAndOthersDropped) {
  write_file(file(),
             "quotray day series 1\n"
             "series KR 005930 2026-04-15 71000 -\n09:00:00 71500\n09:00:30 71600\n"
             "series US AAPL 2026-04-14 180 -\n09:30:00 182.31\n"
             "series US MSFT 2026-04-15 400 -\n09:30:00 401\n");
  EXPECT_EQ(load_day_file(file()).size(), 3u);
  // 10:00 in Seoul is still the 14th in New York, whose session is long over.
  const DayBook book = today_only(load_day_file(file()), at("2026-04-15T01:00:00Z"));
  EXPECT_EQ(book.size(), 2u);
  EXPECT_TRUE(book.contains({"KR", "005930"}));
  EXPECT_TRUE(book.contains({"US", "AAPL"}));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(error_records(), 0);
}

// Whatever the clock says of its day: the start only reads.
TEST_F(DayFileOnDisk, AFileOfAnotherDayIsLeftAsItIs) {
  const std::string text = "quotray day series 1\nseries KR 005930 2026-04-14 71000 -\n09:00:00 71500\n";
  write_file(file(), text);
  EXPECT_EQ(load_day_file(file()).at({"KR", "005930"}).day, date(2026, 4, 14));
  EXPECT_EQ(read_file(file()), text);
  EXPECT_EQ(error_records(), 0);
}

TEST_F(DayFileOnDisk, AnUnreadableFileIsSetAsideWithOneRecord) {
  const std::string bad = kHead + "09:00:00 nan\n";
  for (int i = 0; i < 2; ++i) {
    write_file(file(), bad);
    EXPECT_TRUE(load_day_file(file()).empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_file(dir.path() / "day_series.txt.bad"), bad);  // the latest replaces the one before
    EXPECT_EQ(error_records(), i + 1);
  }
}

TEST_F(DayFileOnDisk, AHugeFileIsSetAsideUnread) {
  {
    std::ofstream out(file(), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(512 * 1024 * 1024));
    out.put('\n');
  }
  EXPECT_THROW(read_day_file(file()), DayFileError);
  EXPECT_TRUE(load_day_file(file()).empty());
  EXPECT_TRUE(fs::exists(dir.path() / "day_series.txt.bad"));
  EXPECT_EQ(error_records(), 1);
}

// In the file's place something that is no file: refused at once, without
// waiting for a writer or reading on, and set aside as an unreadable file is.
TEST_F(DayFileOnDisk, WhatIsNoRegularFileIsRefusedAndSetAside) {
  int records = 0;
  for (const test::NotAFile kind : test::kNotAFileKinds) {
    fs::remove_all(file());
    fs::remove_all(dir.path() / "day_series.txt.bad");
    if (!test::make_not_a_file(file(), kind)) continue;
    const char* what = test::not_a_file_name(kind);
    try {
      read_day_file(file());
      ADD_FAILURE() << what << " was read";
    } catch (const DayFileError& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos)
          << what << ": " << e.what();
    }
    EXPECT_TRUE(load_day_file(file()).empty()) << what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(file()))) << what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "day_series.txt.bad"))) << what;
    EXPECT_EQ(error_records(), ++records) << what;
  }
}

TEST_F(DayFileOnDisk, AMissingFileIsAnEmptyDay) {
  EXPECT_TRUE(load_day_file(file()).empty());
  EXPECT_EQ(error_records(), 0);
}

// ---- Across a restart ----

class DayRestart : public ::testing::Test {
 protected:
  AppCore& start(std::vector<WatchItem> items, Instant now) {
    AppCore& core = env.make(std::move(items));
    clock = now;
    core.clocks.wall = [this] { return clock; };
    core.load_day_series();
    return core;
  }
  void quote(AppCore& core, const WatchItem& w, double price) {
    core.store_completed(watch_key(w), CacheEntry::ok({price, 71000, 1}, 0),
                         FetchReport{QuoteRoute::kKrPage});
  }
  fs::path file() const { return env.dir.path() / "day_series.txt"; }
  test::CoreEnv env;
  Instant clock;
};

TEST_F(DayRestart, TodaysPointsComeBackAndAPastDayDoesNot) {
  const WatchItem a{"005930", "삼성전자", "KR"};
  const WatchItem b{"000660", "SK하이닉스", "KR"};
  {
    AppCore& core = start({a, b}, at("2026-04-15T01:00:00Z"));
    quote(core, a, 71500);
    clock += seconds(30);
    quote(core, a, 71600);
    quote(core, b, 1141000);
    core.save_day_series();
  }
  const auto before = read_file(file());
  // Removed from the list while the program was not running: its day is not kept.
  AppCore& core = start({a}, at("2026-04-15T02:00:00Z"));
  EXPECT_EQ(core.day_series_today(watch_key(a)).series->points,
            (std::vector<DayPoint>{{hms(10, 0, 0), 71500}, {hms(10, 0, 30), 71600}}));
  EXPECT_FALSE(core.day_series_today(watch_key(b)).series);
  // Nothing new, nothing written: the file stays as it was.
  core.save_day_series();
  EXPECT_EQ(read_file(file()), before);

  // The next morning the day starts empty; the file is left as it is
  // until the first save of the new day replaces it.
  env.core.reset();
  AppCore& next = start({a}, at("2026-04-16T01:00:00Z"));
  EXPECT_FALSE(next.day_series_today(watch_key(a)).series);
  EXPECT_EQ(read_file(file()), before);
  quote(next, a, 72000);
  next.save_day_series();
  const DayBook saved = parse_day_file(read_file(file()));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.at(watch_key(a)).points, (std::vector<DayPoint>{{hms(10, 0, 0), 72000}}));
}

// A start while the wall clock is a day off (before it is set), either
// way: the file is left as it is and shows nothing of the clock's day;
// quotes then make points of the clock's day, whose saves never put a
// day before the stored one in its place. Once the clock is right, the
// stored points are back, go on, and are saved.
TEST_F(DayRestart, AStartWhileTheClockIsADayOffLosesNoStoredPoint) {
  const WatchItem a{"005930", "삼성전자", "KR"};
  const Instant real = at("2026-04-15T01:00:00Z");  // 10:00 in Seoul, a Wednesday
  const std::vector<DayPoint> stored_points{{hms(10, 0, 0), 71500}, {hms(10, 0, 30), 71600}};
  for (const int off : {-1, 1}) {
    SCOPED_TRACE(off);
    fs::remove(file());
    AppCore& first = start({a}, real);
    quote(first, a, 71500);
    clock += seconds(30);
    quote(first, a, 71600);
    first.save_day_series();
    const std::string stored = read_file(file());

    AppCore& core = start({a}, real + days(off) + minutes(30));
    EXPECT_EQ(read_file(file()), stored);
    EXPECT_FALSE(core.day_series_today(watch_key(a)).series);
    quote(core, a, 71700);
    core.save_day_series();
    if (off < 0) {
      EXPECT_EQ(read_file(file()), stored);
    }

    clock = real + minutes(31);  // set right
    const auto today = core.day_series_today(watch_key(a)).series;
    ASSERT_TRUE(today);
    EXPECT_EQ(today->points, stored_points);
    quote(core, a, 71800);
    core.save_day_series();
    std::vector<DayPoint> expected = stored_points;
    expected.push_back({hms(10, 31, 0), 71800});
    EXPECT_EQ(parse_day_file(read_file(file())).at(watch_key(a)).points, expected);
  }
}

// What the file holds of another day goes when a save writes a later day
// of the same item, or, for an item without points since, when a save
// finds it more than a week from its day, either way (a day far ahead was
// written by a clock far ahead); never at a start.
TEST_F(DayRestart, ASeriesOfAnotherDayStaysUntilALaterDayOrAWeekAway) {
  const std::vector<WatchItem> items{{"005930", "삼성전자", "KR"},
                                     {"000660", "SK하이닉스", "KR"},
                                     {"035420", "NAVER", "KR"},
                                     {"035720", "카카오", "KR"},
                                     {"051910", "LG화학", "KR"}};
  const auto series = [](local_days d) { return DaySeries{d, 100000, false, {{hms(9, 0, 0), 101000}}}; };
  DayBook book;
  book[watch_key(items[0])] = series(date(2026, 4, 14));
  book[watch_key(items[1])] = series(date(2026, 4, 8));
  book[watch_key(items[2])] = series(date(2026, 4, 7));
  book[watch_key(items[3])] = series(date(2026, 4, 22));
  book[watch_key(items[4])] = series(date(2026, 4, 23));
  write_file(file(), day_file_text(book));

  AppCore& core = start(items, at("2026-04-15T01:00:00Z"));
  EXPECT_EQ(read_file(file()), day_file_text(book));
  quote(core, items[0], 71500);
  core.save_day_series();
  const DayBook saved = parse_day_file(read_file(file()));
  EXPECT_EQ(saved.at(watch_key(items[0])).day, date(2026, 4, 15));
  EXPECT_EQ(saved.at(watch_key(items[1])), book.at(watch_key(items[1])));  // a week before: kept
  EXPECT_FALSE(saved.contains(watch_key(items[2])));                       // eight days before: gone
  EXPECT_EQ(saved.at(watch_key(items[3])), book.at(watch_key(items[3])));  // a week ahead: kept
  EXPECT_FALSE(saved.contains(watch_key(items[4])));                       // eight days ahead: gone
  EXPECT_EQ(saved.size(), 3u);
}

TEST_F(DayRestart, AWriteThatFailsIsLoggedOnceAndTriedAgain) {
  const WatchItem a{"005930", "삼성전자", "KR"};
  AppCore& core = start({a}, at("2026-04-15T01:00:00Z"));
  fs::create_directory(file());  // the file's place is taken
  for (int i = 0; i < 3; ++i) {
    clock += seconds(60);
    quote(core, a, 71500 + i);
    core.save_day_series();
  }
  const std::string log = env.log_text();
  EXPECT_EQ(log.find("day series: save failed"), log.rfind("day series: save failed"));
  EXPECT_NE(log.find("day series: save failed"), std::string::npos);
  fs::remove(file());
  core.save_day_series();
  EXPECT_EQ(parse_day_file(read_file(file())).at({"KR", "005930"}).points.size(), 3u);
}

// ---- On the markets' calendar ----

// The calendar's days these tests meet, as the shipped file has them.
constexpr const char* kCalendar = R"(covers KRX 2027-12-31
covers NXT 2027-12-31
covers NYSE 2027-12-31
2026-01-02 KRX hours 10:00-15:30 새해 첫 거래일
2026-01-02 NXT hours pre=none post=15:30-20:00 새해 첫 거래일
2026-11-19 KRX hours 10:00-16:30 대학수학능력시험일
2026-11-19 NXT hours pre=none post=16:30-20:00 대학수학능력시험일
2026-11-26 NYSE closed 추수감사절
2026-11-27 NYSE hours 09:30-13:00 post=13:00-17:00 추수감사절 다음 날 (조기 폐장)
2026-12-24 NYSE hours 09:30-13:00 post=13:00-17:00 크리스마스 이브 (조기 폐장)
2026-12-25 KRX,NXT closed 성탄절
2026-12-25 NYSE closed 성탄절
)";

// The program's calendar is kCalendar while a test runs; the weekly
// timetable again after.
class CalendarSet : public ::testing::Test {
 protected:
  void SetUp() override { set_market_calendar(MarketCalendar::parse(kCalendar)); }
  void TearDown() override { set_market_calendar(MarketCalendar()); }
};

// The date written at the start of an ISO 8601 text.
local_days date_of(const char* iso) {
  unsigned y = 0, m = 0, d = 0;
  EXPECT_EQ(std::sscanf(iso, "%4u-%2u-%2u", &y, &m, &d), 3) << iso;
  return date(static_cast<int>(y), m, d);
}

struct CalendarQuoteCase {
  const char* what;
  const char* market;
  const char* when;  // on the market's own clock, with its offset
  bool nxt;
  SessionState session;
  std::optional<std::int32_t> sec;  // the point's time, on the date of `when`
};

void PrintTo(const CalendarQuoteCase& c, std::ostream* os) { *os << c.what; }

class DayQuoteOnTheCalendar : public CalendarSet, public ::testing::WithParamInterface<CalendarQuoteCase> {};

TEST_P(DayQuoteOnTheCalendar, MakesPointsOnTradingDaysInTheSessionOfThePrice) {
  const auto& c = GetParam();
  const auto q = day_quote(c.market, at(c.when), 100, 99, c.nxt, c.session);
  ASSERT_EQ(q.has_value(), c.sec.has_value());
  if (!q) return;
  EXPECT_EQ(q->day, date_of(c.when));
  EXPECT_EQ(q->sec, *c.sec);
}

constexpr SessionState kPre = SessionState::kPre;
constexpr SessionState kReg = SessionState::kRegular;
constexpr SessionState kPost = SessionState::kPost;
// 2026-12-17 is a Thursday, 2026-12-19 a Saturday.
INSTANTIATE_TEST_SUITE_P(
    Table, DayQuoteOnTheCalendar,
    ::testing::Values(
        CalendarQuoteCase{"KR weekday", "KR", "2026-12-17T10:00:00+09:00", false, kReg, hms(10, 0, 0)},
        CalendarQuoteCase{"KR Saturday", "KR", "2026-12-19T10:00:00+09:00", true, kReg, std::nullopt},
        CalendarQuoteCase{"KR holiday", "KR", "2026-12-25T10:00:00+09:00", false, kReg, std::nullopt},
        CalendarQuoteCase{"KR holiday, NXT", "KR", "2026-12-25T18:00:00+09:00", true, kReg, std::nullopt},
        CalendarQuoteCase{"KR exam day before KRX opens", "KR", "2026-11-19T09:59:00+09:00", false, kReg,
                          std::nullopt},
        CalendarQuoteCase{"KR exam day, KRX", "KR", "2026-11-19T10:00:00+09:00", false, kReg, hms(10, 0, 0)},
        CalendarQuoteCase{"KR exam day, late close's grace", "KR", "2026-11-19T16:40:00+09:00", false, kReg,
                          hms(16, 40, 0)},
        CalendarQuoteCase{"KR exam day after the grace", "KR", "2026-11-19T16:40:01+09:00", false, kReg,
                          std::nullopt},
        CalendarQuoteCase{"KR exam day has no NXT pre-market", "KR", "2026-11-19T08:30:00+09:00", true, kReg,
                          std::nullopt},
        CalendarQuoteCase{"KR exam day, NXT evening", "KR", "2026-11-19T19:00:00+09:00", true, kReg,
                          hms(19, 0, 0)},
        CalendarQuoteCase{"KR first trading day before ten", "KR", "2026-01-02T09:30:00+09:00", true, kReg,
                          std::nullopt},
        CalendarQuoteCase{"KR first trading day at ten", "KR", "2026-01-02T10:00:00+09:00", false, kReg,
                          hms(10, 0, 0)},
        CalendarQuoteCase{"US pre-market", "US", "2026-12-17T05:00:00-05:00", false, kPre, hms(5, 0, 0)},
        CalendarQuoteCase{"US before the pre-market", "US", "2026-12-17T03:59:59-05:00", false, kPre,
                          std::nullopt},
        // Before the bell a regular price is the last close again.
        CalendarQuoteCase{"US regular price in the pre-market", "US", "2026-12-17T05:00:00-05:00", false,
                          kReg, std::nullopt},
        CalendarQuoteCase{"US pre-market price after the bell", "US", "2026-12-17T09:31:00-05:00", false,
                          kPre, std::nullopt},
        CalendarQuoteCase{"US after-hours", "US", "2026-12-17T18:00:00-05:00", false, kPost, hms(18, 0, 0)},
        // No after-hours trade yet: the source's regular close, no new point.
        CalendarQuoteCase{"US regular price in the after-hours", "US", "2026-12-17T18:00:00-05:00", false,
                          kReg, std::nullopt},
        CalendarQuoteCase{"US after-hours' grace", "US", "2026-12-17T20:10:00-05:00", false, kPost,
                          hms(20, 10, 0)},
        CalendarQuoteCase{"US after the after-hours' grace", "US", "2026-12-17T20:10:01-05:00", false, kPost,
                          std::nullopt},
        CalendarQuoteCase{"US closed state", "US", "2026-12-17T12:00:00-05:00", false, SessionState::kClosed,
                          std::nullopt},
        CalendarQuoteCase{"US Saturday", "US", "2026-12-19T12:00:00-05:00", false, kReg, std::nullopt},
        CalendarQuoteCase{"US holiday", "US", "2026-12-25T12:00:00-05:00", false, kReg, std::nullopt},
        CalendarQuoteCase{"US early close's grace", "US", "2026-11-27T13:10:00-05:00", false, kReg,
                          hms(13, 10, 0)},
        CalendarQuoteCase{"US after the early close", "US", "2026-11-27T14:00:00-05:00", false, kReg,
                          std::nullopt},
        CalendarQuoteCase{"US early after-hours", "US", "2026-11-27T16:30:00-05:00", false, kPost,
                          hms(16, 30, 0)},
        CalendarQuoteCase{"US after the early after-hours", "US", "2026-11-27T17:30:00-05:00", false, kPost,
                          std::nullopt},
        CalendarQuoteCase{"US after the early after-hours' grace", "US", "2026-11-27T17:10:01-05:00", false,
                          kPost, std::nullopt}));

constexpr Span hours_span(int h0, int m0, int h1, int m1) {
  return Span{hours(h0) + minutes(m0), hours(h1) + minutes(m1)};
}

// What a day's line spans: the day's own sessions, the extended hours
// only where they are shown (US) or were traded (KR, NXT).
TEST_F(CalendarSet, TheLineSpansTheDaysSessions) {
  const DaySessions us_day{hours_span(4, 0, 9, 30), hours_span(9, 30, 16, 0), hours_span(16, 0, 20, 0)};
  const DaySessions us_early{hours_span(4, 0, 9, 30), hours_span(9, 30, 13, 0), hours_span(13, 0, 17, 0)};
  const DaySessions kr_day{hours_span(8, 0, 8, 50), hours_span(9, 0, 15, 30), hours_span(15, 30, 20, 0)};
  const DaySessions kr_exam{std::nullopt, hours_span(10, 0, 16, 30), hours_span(16, 30, 20, 0)};
  struct Case {
    const char* market;
    local_days day;
    bool extended;
    bool nxt;
    DaySessions sessions;
  } cases[] = {
      {"US", date(2026, 12, 17), true, false, us_day},
      {"US", date(2026, 12, 17), false, false, {std::nullopt, us_day.regular, std::nullopt}},
      {"US", date(2026, 11, 27), true, false, us_early},
      {"US", date(2026, 11, 27), false, false, {std::nullopt, us_early.regular, std::nullopt}},
      {"US", date(2026, 12, 25), true, false, {}},
      {"US", date(2026, 12, 19), true, false, {}},
      {"KR", date(2026, 12, 17), true, true, kr_day},
      {"KR", date(2026, 12, 17), true, false, {std::nullopt, kr_day.regular, std::nullopt}},
      {"KR", date(2026, 11, 19), false, true, kr_exam},
      {"KR",
       date(2026, 1, 2),
       true,
       true,
       {std::nullopt, hours_span(10, 0, 15, 30), hours_span(15, 30, 20, 0)}},
      {"KR", date(2026, 12, 25), true, true, {}},
      {"XX", date(2026, 12, 17), true, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_sessions(c.market, c.day, c.extended, c.nxt), c.sessions)
        << c.market << " " << day_date_text(c.day) << " extended " << c.extended << " nxt " << c.nxt;
}

// With the extended prices not shown, a US day keeps its regular points
// only; they come back when the setting does.
TEST_F(CalendarSet, AUsDayWithoutExtendedPricesShowsItsRegularSession) {
  const DaySeries day{
      date(2026, 11, 27),
      180,
      false,
      {{hms(8, 0, 0), 181}, {hms(9, 30, 0), 182}, {hms(13, 10, 0), 183}, {hms(16, 0, 0), 184}}};
  const ShownDay on = shown_day("US", day.day, true, true, day);
  EXPECT_EQ(on.series, day);
  EXPECT_TRUE(on.sessions.pre && on.sessions.post);
  const ShownDay off = shown_day("US", day.day, true, false, day);
  ASSERT_TRUE(off.series);
  EXPECT_EQ(off.series->points, (std::vector<DayPoint>{{hms(9, 30, 0), 182}, {hms(13, 10, 0), 183}}));
  EXPECT_FALSE(off.sessions.pre || off.sessions.post);
  // Only extended points: nothing to show.
  const DaySeries evening{day.day, 180, false, {{hms(16, 0, 0), 184}, {hms(16, 30, 0), 185}}};
  EXPECT_FALSE(shown_day("US", day.day, true, false, evening).series);
  // Korean days keep theirs: the NXT hours follow the prices.
  const DaySeries nxt{date(2026, 12, 17), 71000, true, {{hms(8, 0, 0), 71500}, {hms(19, 0, 0), 71600}}};
  EXPECT_EQ(shown_day("KR", nxt.day, true, false, nxt).series, nxt);
}

// The day a hover shows: today's once its market's first session began,
// else the last trading day's.
TEST_F(CalendarSet, TheDayShownIsTheLastTradingDay) {
  struct Case {
    const char* what;
    const char* market;
    const char* when;
    local_days day;
  } cases[] = {
      {"KR trading", "KR", "2026-12-18T10:00:00+09:00", date(2026, 12, 18)},
      {"KR NXT opening", "KR", "2026-12-18T08:00:00+09:00", date(2026, 12, 18)},
      {"KR before the opening", "KR", "2026-12-18T07:59:59+09:00", date(2026, 12, 17)},
      {"KR after midnight", "KR", "2026-12-18T00:30:00+09:00", date(2026, 12, 17)},
      {"KR Saturday", "KR", "2026-12-19T12:00:00+09:00", date(2026, 12, 18)},
      {"KR holiday", "KR", "2026-12-25T12:00:00+09:00", date(2026, 12, 24)},
      {"KR Monday before the opening after a holiday", "KR", "2026-12-28T07:00:00+09:00", date(2026, 12, 24)},
      {"KR exam day before KRX opens (no NXT pre-market)", "KR", "2026-11-19T09:30:00+09:00",
       date(2026, 11, 18)},
      {"US pre-market", "US", "2026-12-17T04:00:00-05:00", date(2026, 12, 17)},
      {"US after midnight", "US", "2026-12-17T00:30:00-05:00", date(2026, 12, 16)},
      {"US evening", "US", "2026-12-17T23:00:00-05:00", date(2026, 12, 17)},
      {"US holiday", "US", "2026-12-25T12:00:00-05:00", date(2026, 12, 24)},
      {"US Saturday", "US", "2026-12-26T12:00:00-05:00", date(2026, 12, 24)},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_trading_day(c.market, at(c.when)), c.day) << c.what;
  EXPECT_EQ(shown_trading_day("XX", at("2026-12-17T12:00:00Z")), std::nullopt);
}

// The hover on the days people look back: the last trading session's line
// and its date, from this run's points or the file's; today's words on a
// trading day without points.
class DayLookBack : public DayRestart {
 protected:
  void SetUp() override { set_market_calendar(MarketCalendar::parse(kCalendar)); }
  void TearDown() override { set_market_calendar(MarketCalendar()); }
};

TEST_F(DayLookBack, TheHoverShowsTheLastSessionFromTheFileWithItsDate) {
  const WatchItem kr{"005930", "삼성전자", "KR"};
  const WatchItem us{"AAPL", "Apple", "US"};
  struct Case {
    const char* what;
    const WatchItem* item;
    const char* now;
    local_days day;
    bool today;
  } cases[] = {
      {"KR Saturday", &kr, "2026-12-19T12:00:00+09:00", date(2026, 12, 18), false},
      {"KR holiday", &kr, "2026-12-25T11:00:00+09:00", date(2026, 12, 24), false},
      {"KR before the open", &kr, "2026-12-28T07:30:00+09:00", date(2026, 12, 24), false},
      {"KR after midnight", &kr, "2026-12-24T00:30:00+09:00", date(2026, 12, 23), false},
      {"KR trading", &kr, "2026-12-24T10:00:00+09:00", date(2026, 12, 24), true},
      {"US holiday", &us, "2026-12-25T12:00:00-05:00", date(2026, 12, 24), false},
      {"US after midnight", &us, "2026-12-18T00:30:00-05:00", date(2026, 12, 17), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DaySeries series{c.day, 100, false, {{hms(10, 0, 0), 101}, {hms(11, 0, 0), 102}}};
    DayBook book;
    book[watch_key(*c.item)] = series;
    write_file(file(), day_file_text(book));
    AppCore& core = start({kr, us}, at(c.now));
    const ShownDay shown = core.day_series_today(watch_key(*c.item));
    EXPECT_EQ(shown.day, c.day);
    EXPECT_EQ(shown.today, c.today);
    EXPECT_EQ(shown.series, series);

    // A file of the day before that: the day is said, without a line.
    book[watch_key(*c.item)].day -= days(1);
    write_file(file(), day_file_text(book));
    AppCore& other = start({kr, us}, at(c.now));
    const ShownDay older = other.day_series_today(watch_key(*c.item));
    EXPECT_EQ(older.day, c.day);
    EXPECT_EQ(older.today, c.today);
    EXPECT_FALSE(older.series);
  }
}

// This run's Friday stays on the hover over the weekend and in the saves
// that other items' points bring; a holiday's repeated prices add nothing.
TEST_F(DayLookBack, ThisRunsLastSessionStaysShownAndSaved) {
  const WatchItem kr{"005930", "삼성전자", "KR"};
  const WatchItem us{"AAPL", "Apple", "US"};
  AppCore& core = start({kr, us}, at("2026-12-18T15:20:00+09:00"));
  quote(core, kr, 71500);
  clock += seconds(30);
  quote(core, kr, 71600);
  const std::vector<DayPoint> friday{{hms(15, 20, 0), 71500}, {hms(15, 20, 30), 71600}};

  // Saturday morning in Seoul, Friday's after-hours in New York.
  clock = at("2026-12-19T07:00:00+09:00");
  quote(core, kr, 71600);  // the source repeats Friday's close
  const ShownDay saturday = core.day_series_today(watch_key(kr));
  EXPECT_EQ(saturday.day, date(2026, 12, 18));
  EXPECT_FALSE(saturday.today);
  ASSERT_TRUE(saturday.series);
  EXPECT_EQ(saturday.series->points, friday);
  FetchReport post{QuoteRoute::kUsChart};
  post.session = SessionState::kPost;
  core.store_completed(watch_key(us), CacheEntry::ok({182.5, 180, 1}, 1), post);
  core.save_day_series();
  const DayBook saved = parse_day_file(read_file(file()));
  EXPECT_EQ(saved.at(watch_key(kr)).points, friday);
  EXPECT_EQ(saved.at(watch_key(us)).points, (std::vector<DayPoint>{{hms(17, 0, 0), 182.5}}));

  // Christmas: the holiday's prices make no point, the eve's line shows.
  AppCore& next = start({kr, us}, at("2026-12-24T15:00:00+09:00"));
  quote(next, kr, 72000);
  clock = at("2026-12-25T11:00:00+09:00");
  quote(next, kr, 72000);
  const ShownDay christmas = next.day_series_today(watch_key(kr));
  EXPECT_EQ(christmas.day, date(2026, 12, 24));
  ASSERT_TRUE(christmas.series);
  EXPECT_EQ(christmas.series->points, (std::vector<DayPoint>{{hms(15, 0, 0), 72000}}));
}

// After the close a US source that has no after-hours trade yet repeats
// the regular close: it makes no point again and again, nor takes back
// the after-hours' points. With the setting off the hover shows the
// regular session alone.
TEST_F(DayLookBack, AUsDayTakesItsExtendedHoursByTheSessionOfEachPrice) {
  const WatchItem us{"AAPL", "Apple", "US"};
  AppCore& core = start({us}, at("2026-12-17T05:00:00-05:00"));
  const auto quote_us = [&](const char* when, double price, SessionState session) {
    clock = at(when);
    FetchReport r{QuoteRoute::kUsChart};
    r.session = session;
    core.store_completed(watch_key(us), CacheEntry::ok({price, 180, 1}, 1), r);
  };
  quote_us("2026-12-17T05:00:00-05:00", 180, SessionState::kRegular);  // yesterday's close
  quote_us("2026-12-17T05:00:10-05:00", 181, SessionState::kPre);
  quote_us("2026-12-17T12:00:00-05:00", 182, SessionState::kRegular);
  quote_us("2026-12-17T16:05:00-05:00", 183, SessionState::kRegular);
  quote_us("2026-12-17T16:30:00-05:00", 184, SessionState::kPost);
  quote_us("2026-12-17T16:45:00-05:00", 183, SessionState::kRegular);
  quote_us("2026-12-17T17:00:00-05:00", 183, SessionState::kRegular);
  const std::vector<DayPoint> all{
      {hms(5, 0, 10), 181}, {hms(12, 0, 0), 182}, {hms(16, 5, 0), 183}, {hms(16, 30, 0), 184}};
  const ShownDay shown = core.day_series_today(watch_key(us));
  EXPECT_TRUE(shown.today);
  ASSERT_TRUE(shown.series);
  EXPECT_EQ(shown.series->points, all);
  EXPECT_TRUE(shown.sessions.pre && shown.sessions.post);

  core.edit_config([](AppConfig& c) { c.show_extended_hours = false; });
  const ShownDay regular = core.day_series_today(watch_key(us));
  ASSERT_TRUE(regular.series);
  EXPECT_EQ(regular.series->points, (std::vector<DayPoint>{all[1], all[2]}));
  EXPECT_FALSE(regular.sessions.pre || regular.sessions.post);
}

}  // namespace
}  // namespace quotray
