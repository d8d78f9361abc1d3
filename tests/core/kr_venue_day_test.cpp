// The Korean venue rule by the trading day through AppCore: the calendar it
// hands the Korean source, and what a day without trading shows.
#include <gtest/gtest.h>

#include <mutex>

#include "core/calendar.h"
#include "core/quote_notes.h"
#include "fixture_quotes.h"

namespace quotray {
namespace {
using namespace std::chrono;

// The calendar shipped with the program.
void use_shipped_calendar() {
  set_market_calendar(MarketCalendar::parse(test::read_file(QUOTRAY_TEST_CALENDAR_FILE)));
}

TEST(KrTradingDays, FollowTheProgramsCalendar) {
  const KrTradingDay ordinary{true, hours(9), hours(15) + minutes(30)};
  struct Case {
    const char* name;
    sys_days date;
    KrTradingDay day;
  } cases[] = {
      {"Wednesday", sys_days{year{2026} / 4 / 15}, ordinary},
      {"Saturday", sys_days{year{2026} / 4 / 18}, {}},
      {"Sunday", sys_days{year{2026} / 4 / 19}, {}},
      {"성탄절", sys_days{year{2026} / 12 / 25}, {}},
      {"exam day", sys_days{year{2026} / 11 / 19}, {true, hours(10), hours(16) + minutes(30)}},
      {"first trading day", sys_days{year{2026} / 1 / 2}, {true, hours(10), hours(15) + minutes(30)}},
  };
  use_shipped_calendar();
  const KrTradingDays days = kr_trading_days();
  for (const auto& c : cases) EXPECT_EQ(days(c.date), c.day) << c.name;
  // Asked at each call: the weekly timetable once it replaces the calendar.
  set_market_calendar(MarketCalendar{});
  EXPECT_EQ(days(sys_days{year{2026} / 12 / 25}), ordinary);
  EXPECT_EQ(days(sys_days{year{2026} / 4 / 18}), KrTradingDay{});
}

// A Korean item with a target between NXT's price (93,200) and KRX's
// (96,400) and a 10 % alert threshold between their changes (+7.87 % and
// +11.57 % over 86,400), refreshed at a wall time set by hand.
class KrVenueDay : public ::testing::Test {
 protected:
  void SetUp() override {
    use_shipped_calendar();
    server.route_file("/item/sise.naver", "real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
    test::use_server(env, server);
    WatchItem w{"034020", "두산에너빌리티", "KR"};
    w.notify = true;
    w.target_above = PriceTarget{95000, false, 0};
    AppCore& core = env.make({w}, 10.0);
    core.notify = [this](const std::string&, const std::string& msg) {
      std::lock_guard lock(mutex);
      notes.push_back(msg);
      return true;
    };
    core.clocks.wall = [this] { return wall; };
  }
  // One refresh at `seoul` (Seoul's wall time): the price it stored and the
  // notifications it raised, the UI thread's marking done by hand.
  std::pair<double, std::vector<std::string>> refresh_at(local_days date, minutes seoul) {
    wall = Instant{sys_days{date.time_since_epoch()} + seoul - hours(9)};
    AppCore& core = *env.core;
    const std::size_t before = notes.size();
    core._refresh_one(item());
    for (const auto& c : env.drain()) {
      if (c.word != cmd::TARGET_REACHED) continue;
      core.mark_target_reached({c.args[0], c.args[1]}, c.args[2] == "target_above", std::stoull(c.args[3]));
    }
    const auto e = core.entry({"KR", "034020"});
    std::lock_guard lock(mutex);
    return {e && e->price ? *e->price : 0,
            {notes.begin() + static_cast<std::ptrdiff_t>(before), notes.end()}};
  }
  WatchItem item() {
    std::lock_guard lock(env.core->cfg_lock);
    return env.core->cfg.watchlist.at(0);
  }

  test::FixtureServer server;
  test::CoreEnv env;
  Instant wall{};
  std::mutex mutex;
  std::vector<std::string> notes;
};

using Raised = std::vector<std::string>;

// No trading: the last trade (NXT's) all day, so the refreshes about the
// hour KRX would open raise no alert and fire no target.
TEST_F(KrVenueDay, ADayWithoutTradingShowsOnePriceAndRaisesNothing) {
  const local_days days[] = {local_days{year{2026} / 4 / 18}, local_days{year{2026} / 12 / 25}};
  const minutes times[] = {hours(8) + minutes(59), hours(9) + minutes(1), hours(10)};
  for (const local_days date : days) {
    for (const minutes t : times) {
      const auto [price, raised] = refresh_at(date, t);
      const auto when = std::to_string(date.time_since_epoch().count()) + " " + std::to_string(t.count());
      EXPECT_EQ(price, 93200) << when;
      EXPECT_EQ(raised, Raised{}) << when;
    }
  }
  EXPECT_FALSE(item().target_above->reached);
  const auto status = env.core->fetch_status({"KR", "034020"});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->venue, Venue::kNxt);
  EXPECT_EQ(status->krx_close, 96400);
}

// The same refreshes on a trading day: KRX's price from 09:01, which
// reaches the target and the alert threshold.
TEST_F(KrVenueDay, ATradingDayTurnsToKrxAtItsOpening) {
  const local_days wednesday{year{2026} / 4 / 15};
  EXPECT_EQ(refresh_at(wednesday, hours(8) + minutes(59)).second, Raised{});
  const auto [price, raised] = refresh_at(wednesday, hours(9) + minutes(1));
  EXPECT_EQ(price, 96400);
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_TRUE(item().target_above->reached);
  // On the exam day KRX opens at 10:00: 09:01 is still NXT's last trade.
  EXPECT_EQ(refresh_at(local_days{year{2026} / 11 / 19}, hours(9) + minutes(1)).first, 93200);
}

// KRX's closing call auction: NXT's price, and the hover says KRX's close
// is not set yet; once it is, the close.
TEST_F(KrVenueDay, ClosingCallAuctionHasNoKrxCloseYet) {
  const local_days wednesday{year{2026} / 4 / 15};
  refresh_at(wednesday, hours(15) + minutes(25));
  auto status = env.core->fetch_status({"KR", "034020"});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->venue, Venue::kNxt);
  EXPECT_FALSE(status->krx_close);
  EXPECT_TRUE(status->krx_close_pending);
  EXPECT_EQ(venue_text(status), "NXT 시세 · KRX 종가 결정 전 (장 마감 동시호가)");
  refresh_at(wednesday, hours(15) + minutes(31));
  status = env.core->fetch_status({"KR", "034020"});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->krx_close, 96400);
  EXPECT_FALSE(status->krx_close_pending);
  EXPECT_EQ(venue_text(status), "NXT 시세 · KRX 종가 96,400");
}

}  // namespace
}  // namespace quotray
