// Which item a scheduler tick refreshes, from the snapshot, the cache stamps,
// the time and the markets' sessions alone.
#include <gtest/gtest.h>

#include "calendar_env.h"
#include "core/refresh.h"

namespace quotray {
namespace {

using test::sessions_in;
constexpr auto kRegular = SessionState::kRegular;
constexpr auto kClosed = SessionState::kClosed;

constexpr double kNow = 1'000'000.0;

// One item of the snapshot and its cache entry: no entry (kAbsent), a
// loading entry (kLoading), or an entry stamped `age` seconds ago.
constexpr double kAbsent = -1;
constexpr double kLoading = -2;
struct Slot {
  const char* market;
  const char* code;
  double age;
  bool busy = false;  // a refresh of it is in flight
};

struct PickCase {
  const char* what;
  std::vector<Slot> slots;
  MarketSessions open;
  std::optional<std::size_t> pick;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.what; }

class SchedulerPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(SchedulerPick, ChoosesTheCandidate) {
  const auto& c = GetParam();
  std::vector<WatchItem> snapshot;
  std::map<WatchKey, CacheEntry> cache;
  InFlight busy;
  for (const auto& s : c.slots) {
    WatchItem w{s.code, s.code, s.market};
    snapshot.push_back(w);
    if (s.busy) busy[watch_key(w)] = 1;
    if (s.age == kLoading) {
      cache[watch_key(w)] = CacheEntry::loading();
    } else if (s.age >= 0) {
      // "ok" and "error" entries are scheduled alike: only the stamp counts.
      cache[watch_key(w)] = snapshot.size() % 2 ? CacheEntry::error(kNow - s.age)
                                                : CacheEntry::ok(QuoteTriple{1, 1, 1}, kNow - s.age);
    }
  }
  EXPECT_EQ(choose_candidate(snapshot, cache, {}, kNow, c.open, busy), c.pick) << c.what;
}

const MarketSessions kBothOpen = sessions_in(kRegular, kRegular);
const MarketSessions kBothClosed = sessions_in(kClosed, kClosed);
const MarketSessions kKrOnly = sessions_in(kRegular, kClosed);
const MarketSessions kUsOnly = sessions_in(kClosed, kRegular);

INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerPick,
    ::testing::Values(
        PickCase{"empty snapshot", {}, kBothOpen, std::nullopt},
        PickCase{"nothing due", {{"KR", "A", 5}, {"US", "B", 5}}, kBothOpen, std::nullopt},
        PickCase{"never refreshed", {{"KR", "A", 5}, {"KR", "B", kAbsent}}, kBothOpen, 1},
        PickCase{"no stamp beats an earlier due item",
                 {{"KR", "A", 100}, {"KR", "B", kLoading}, {"KR", "C", kAbsent}},
                 kBothOpen,
                 1},
        PickCase{"oldest due stamp", {{"KR", "A", 11}, {"KR", "B", 30}, {"KR", "C", 12}}, kBothOpen, 1},
        PickCase{
            "equal stamps: list order", {{"KR", "A", 5}, {"KR", "B", 30}, {"US", "C", 30}}, kBothOpen, 1},
        PickCase{"due exactly at the interval", {{"KR", "A", 10}}, kKrOnly, 0},
        PickCase{"KR 15 s old, open: due", {{"KR", "A", 15}}, kKrOnly, 0},
        PickCase{"KR 15 s old, closed: not due", {{"KR", "A", 15}}, kUsOnly, std::nullopt},
        PickCase{"KR 20 s old, closed: due", {{"KR", "A", 20}}, kBothClosed, 0},
        PickCase{"US 30 s old, closed: not due", {{"US", "A", 30}}, kKrOnly, std::nullopt},
        PickCase{"US 60 s old, closed: due", {{"US", "A", 60}}, kBothClosed, 0},
        PickCase{"US 10 s old, open: due", {{"US", "A", 10}}, kUsOnly, 0},
        PickCase{
            "other codes follow the US session", {{"us", "A", 15}, {"XX", "B", 15}}, kKrOnly, std::nullopt},
        PickCase{"other codes, US open", {{"us", "A", 12}, {"XX", "B", 15}}, kUsOnly, 1},
        PickCase{"a younger due item does not win", {{"US", "A", 61}, {"KR", "B", 25}}, kBothClosed, 0},
        PickCase{"an item in flight is not picked again",
                 {{"KR", "A", kLoading, true}, {"KR", "B", 30}},
                 kBothOpen,
                 1},
        PickCase{"in flight: the next item without a stamp",
                 {{"KR", "A", kLoading, true}, {"KR", "B", 30}, {"KR", "C", kLoading}},
                 kBothOpen,
                 2},
        PickCase{"in flight and due: the next oldest",
                 {{"KR", "A", 100, true}, {"KR", "B", 30}, {"KR", "C", 50}},
                 kBothOpen,
                 2},
        PickCase{"everything in flight",
                 {{"KR", "A", kLoading, true}, {"US", "B", 99, true}},
                 kBothOpen,
                 std::nullopt}));

TEST(SchedulerPick, ItemsSharingAKeyShareAStamp) {
  std::vector<WatchItem> snapshot{{"005930", "a", "KR"}, {"005930", "b", "KR"}};
  std::map<WatchKey, CacheEntry> cache{{{"KR", "005930"}, CacheEntry::error(kNow - 25)}};
  EXPECT_EQ(choose_candidate(snapshot, cache, {}, kNow, kBothClosed), 0u);
}

TEST(SchedulerInterval, FollowsTheMarketSession) {
  EXPECT_EQ(refresh_interval("KR", true), 10);
  EXPECT_EQ(refresh_interval("KR", false), 20);
  EXPECT_EQ(refresh_interval("US", true), 10);
  EXPECT_EQ(refresh_interval("US", false), 60);
  EXPECT_EQ(refresh_interval("", false), 60);
}

// The scheduler starts one refresh a tick: with a long list an item waits a
// pass over the list (1.05 s a tick on average), whatever its interval.
TEST(SchedulerInterval, ExpectedGapIsTheLongerOfIntervalAndOnePass) {
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", true, 1), 10);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", true, 10), 10.5);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", true, 30), 31.5);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", false, 10), 20);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("US", false, 30), 60);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("US", true, 30), 31.5);
}

// The interval an item gets by the calendar's sessions, seen through the
// tick's choice: due at its interval, not a second before.
struct SessionCase {
  const char* what;
  const char* market;
  // The item's last quote: "" none yet, "krx" a KRX price alone, "nxt
  // traded" a KRX price whose answer carried an NXT price, "nxt" an NXT
  // price, "us" a US price.
  const char* item;
  unsigned month;
  unsigned day;
  int hour;
  int minute;
  bool us_extended;
  int interval;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.what; }

class SchedulerSessions : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SchedulerSessions, IntervalFollowsTheSessionsOfTheItem) {
  const test::ShippedCalendar calendar;
  const auto& c = GetParam();
  const WatchItem w{"A", "A", c.market};
  std::map<WatchKey, FetchStatus> statuses;
  if (*c.item) {
    FetchStatus& st = statuses[watch_key(w)];
    st.last_good = kNow - 100;
    st.venue = std::string_view(c.item) == "nxt"  ? Venue::kNxt
               : std::string_view(c.item) == "us" ? Venue::kNone
                                                  : Venue::kKrx;
    st.nxt_traded = std::string_view(c.item) != "krx" && std::string_view(c.item) != "us";
  }
  const MarketSessions sessions =
      market_sessions(test::market_instant(c.market, 2026, c.month, c.day, c.hour, c.minute), c.us_extended);
  auto due_at = [&](double age) {
    const std::map<WatchKey, CacheEntry> cache{{watch_key(w), CacheEntry::ok({1, 1, 1}, kNow - age)}};
    return choose_candidate({w}, cache, statuses, kNow, sessions).has_value();
  };
  EXPECT_TRUE(due_at(c.interval)) << c.what;
  EXPECT_FALSE(due_at(c.interval - 1)) << c.what;
}

// Korean times are Seoul's, US ones New York's. 2026-12-23 and 2026-11-25
// are plain Wednesdays; 2026-12-25 is a holiday of both markets,
// 2026-11-26 of the US (Thanksgiving), and 2026-11-27 closes early there
// (regular until 13:00, after-hours 13:00-17:00).
INSTANTIATE_TEST_SUITE_P(
    Calendar, SchedulerSessions,
    ::testing::Values(
        SessionCase{"KRX-only, 08:30 (NXT pre)", "KR", "krx", 12, 23, 8, 30, true, 20},
        SessionCase{"NXT-traded, 08:30 (NXT pre)", "KR", "nxt traded", 12, 23, 8, 30, true, 10},
        SessionCase{"KRX-only, 12:00", "KR", "krx", 12, 23, 12, 0, true, 10},
        SessionCase{"NXT-traded, 12:00", "KR", "nxt traded", 12, 23, 12, 0, true, 10},
        SessionCase{"KRX-only, 17:00 (NXT after)", "KR", "krx", 12, 23, 17, 0, true, 20},
        SessionCase{"NXT-traded, 17:00 (NXT after)", "KR", "nxt traded", 12, 23, 17, 0, true, 10},
        SessionCase{"an NXT price, 17:00", "KR", "nxt", 12, 23, 17, 0, false, 10},
        SessionCase{"KRX-only, 21:00", "KR", "krx", 12, 23, 21, 0, true, 20},
        SessionCase{"NXT-traded, 21:00", "KR", "nxt traded", 12, 23, 21, 0, true, 20},
        SessionCase{"never fetched, 17:00: the regular rule", "KR", "", 12, 23, 17, 0, true, 20},
        SessionCase{"never fetched, 12:00", "KR", "", 12, 23, 12, 0, true, 10},
        SessionCase{"holiday, KRX-only, 08:30", "KR", "krx", 12, 25, 8, 30, true, 20},
        SessionCase{"holiday, NXT-traded, 08:30", "KR", "nxt traded", 12, 25, 8, 30, true, 20},
        SessionCase{"holiday, KRX-only, 12:00", "KR", "krx", 12, 25, 12, 0, true, 20},
        SessionCase{"holiday, NXT-traded, 12:00", "KR", "nxt traded", 12, 25, 12, 0, true, 20},
        SessionCase{"holiday, NXT-traded, 17:00", "KR", "nxt traded", 12, 25, 17, 0, true, 20},
        SessionCase{"holiday, NXT-traded, 21:00", "KR", "nxt traded", 12, 25, 21, 0, true, 20},
        SessionCase{"US 05:00 (pre), shown", "US", "us", 11, 25, 5, 0, true, 10},
        SessionCase{"US 05:00 (pre), not shown", "US", "us", 11, 25, 5, 0, false, 60},
        SessionCase{"US 12:00, shown", "US", "us", 11, 25, 12, 0, true, 10},
        SessionCase{"US 12:00, not shown", "US", "us", 11, 25, 12, 0, false, 10},
        SessionCase{"US 17:00 (post), shown", "US", "us", 11, 25, 17, 0, true, 10},
        SessionCase{"US 17:00 (post), not shown", "US", "us", 11, 25, 17, 0, false, 60},
        SessionCase{"US 21:00, shown", "US", "us", 11, 25, 21, 0, true, 60},
        SessionCase{"US 21:00, not shown", "US", "us", 11, 25, 21, 0, false, 60},
        SessionCase{"another code follows the US sessions", "XX", "krx", 11, 25, 17, 0, true, 60},
        SessionCase{"Thanksgiving 05:00, shown", "US", "us", 11, 26, 5, 0, true, 60},
        SessionCase{"Thanksgiving 12:00, shown", "US", "us", 11, 26, 12, 0, true, 60},
        SessionCase{"Thanksgiving 12:00, not shown", "US", "us", 11, 26, 12, 0, false, 60},
        SessionCase{"Thanksgiving 17:00, shown", "US", "us", 11, 26, 17, 0, true, 60},
        SessionCase{"Thanksgiving 21:00, shown", "US", "us", 11, 26, 21, 0, true, 60},
        SessionCase{"early close 12:00", "US", "us", 11, 27, 12, 0, false, 10},
        SessionCase{"early close 16:30 (after-hours), shown", "US", "us", 11, 27, 16, 30, true, 10},
        SessionCase{"early close 16:30 (after-hours), not shown", "US", "us", 11, 27, 16, 30, false, 60},
        SessionCase{"early close 17:30, shown", "US", "us", 11, 27, 17, 30, true, 60}));

TEST(SchedulerPause, StaysWithinTheJitterRange) {
  EXPECT_DOUBLE_EQ(tick_pause(-0.2), 0.8);
  EXPECT_DOUBLE_EQ(tick_pause(0.3), 1.3);
  EXPECT_DOUBLE_EQ(tick_pause(-5), 0.1);
}

}  // namespace
}  // namespace quotray
