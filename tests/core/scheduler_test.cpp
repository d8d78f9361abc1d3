// Which item a scheduler tick refreshes, from the snapshot, the cache stamps,
// the time and the market-open answers alone.
#include <gtest/gtest.h>

#include "core/refresh.h"

namespace quotray {
namespace {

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
  MarketsOpen open;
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
  EXPECT_EQ(choose_candidate(snapshot, cache, kNow, c.open, busy), c.pick) << c.what;
}

constexpr MarketsOpen kBothOpen{true, true};
constexpr MarketsOpen kBothClosed{false, false};
constexpr MarketsOpen kKrOnly{true, false};
constexpr MarketsOpen kUsOnly{false, true};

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
  EXPECT_EQ(choose_candidate(snapshot, cache, kNow, kBothClosed), 0u);
}

TEST(SchedulerInterval, FollowsTheMarketSession) {
  EXPECT_EQ(refresh_interval("KR", kKrOnly), 10);
  EXPECT_EQ(refresh_interval("KR", kUsOnly), 20);
  EXPECT_EQ(refresh_interval("US", kUsOnly), 10);
  EXPECT_EQ(refresh_interval("US", kKrOnly), 60);
  EXPECT_EQ(refresh_interval("", kKrOnly), 60);
}

// The scheduler starts one refresh a tick: with a long list an item waits a
// pass over the list (1.05 s a tick on average), whatever its interval.
TEST(SchedulerInterval, ExpectedGapIsTheLongerOfIntervalAndOnePass) {
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", kKrOnly, 1), 10);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", kKrOnly, 10), 10.5);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", kKrOnly, 30), 31.5);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("KR", kUsOnly, 10), 20);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("US", kKrOnly, 30), 60);
  EXPECT_DOUBLE_EQ(expected_refresh_gap("US", kBothOpen, 30), 31.5);
}

TEST(SchedulerPause, StaysWithinTheJitterRange) {
  EXPECT_DOUBLE_EQ(tick_pause(-0.2), 0.8);
  EXPECT_DOUBLE_EQ(tick_pause(0.3), 1.3);
  EXPECT_DOUBLE_EQ(tick_pause(-5), 0.1);
}

}  // namespace
}  // namespace quotray
