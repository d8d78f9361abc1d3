// Price targets: the rule on the figures as shown, the texts, and the
// check the refreshes run, against the fixture HTTPS server.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/targets.h"
#include "fixture_quotes.h"

namespace quotray {
namespace {
using test::us_chart;
using test::us_path;

TEST(TargetRule, JudgedOnTheFiguresAsShown) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* market;
    TargetSide side;
    double target;
    double price;
    bool met;
  } cases[] = {
      {"KR", TargetSide::kAbove, 75000, 74999, false},
      {"KR", TargetSide::kAbove, 75000, 75000, true},  // exactly, in whole won
      {"KR", TargetSide::kAbove, 75000, 75300, true},
      {"KR", TargetSide::kAbove, 75001, 75000.9, false},  // shown as 75,000
      {"KR", TargetSide::kBelow, 70000, 70001, false},
      {"KR", TargetSide::kBelow, 70000, 70000, true},
      {"KR", TargetSide::kBelow, 70000, 69000, true},
      {"US", TargetSide::kAbove, 180.00, 179.99, false},
      {"US", TargetSide::kAbove, 180.00, 180.00, true},   // exactly, in cents
      {"US", TargetSide::kAbove, 180.00, 179.999, true},  // shown as 180.00
      {"US", TargetSide::kAbove, 180.10, 180.1, true},    // 180.1 is a hair below 180.10 as a double
      {"US", TargetSide::kBelow, 180.10, 180.1, true},
      {"US", TargetSide::kBelow, 180.00, 180.004, true},  // shown as 180.00
      {"US", TargetSide::kBelow, 180.00, 180.01, false},
      {"US", TargetSide::kBelow, 180.00, 0, false},  // no price is no quote
      {"KR", TargetSide::kBelow, 70000, -1, false},
      {"US", TargetSide::kBelow, 180.00, nan, false},
      {"KR", TargetSide::kAbove, 75000, std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target_met(c.market, c.side, c.target, c.price), c.met)
        << c.market << " " << target_word(c.side) << " " << c.target << " at " << c.price;
  }
}

// Prices as the windows write them: whole won with "원", dollars with "$"
// and cents; the current price of a notification written the same way.
TEST(TargetRule, Texts) {
  WatchItem samsung{"005930", "삼성전자", "KR"};
  WatchItem apple{"AAPL", "", "US"};
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {target_message(samsung, TargetSide::kAbove, 75000, 75300),
       "삼성전자 75,000원 이상 도달 — 현재 75,300원"},
      {target_message(apple, TargetSide::kBelow, 1180, 1179.5), "AAPL $1,180.00 이하 도달 — 현재 $1,179.50"},
      {target_message(apple, TargetSide::kAbove, 240, 244.87), "AAPL $240.00 이상 도달 — 현재 $244.87"},
      {target_price_text("KR", 1000000000), "1,000,000,000원"},
      {target_price_text("US", 10000000), "$10,000,000.00"},
      {target_price_text("US", 0.01), "$0.01"},
      {target_price_text("US", -1.5), "-$1.50"},  // never a target; the sign stays outside
      {targets_text(samsung), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  samsung.target_above = PriceTarget{75000, true, 0};
  samsung.target_below = PriceTarget{70000, false, 0};
  EXPECT_EQ(targets_text(samsung), "75,000원 이상 (도달) · 70,000원 이하");
  apple.target_above = PriceTarget{240, false, 0};
  apple.target_below = PriceTarget{180.5, true, 0};
  EXPECT_EQ(targets_text(apple), "$240.00 이상 · $180.50 이하 (도달)");
}

struct Note {
  std::string title;
  std::string msg;
};

// One US item against the fixture server, each refresh a single refresh as
// the scheduler runs it, and the UI thread's marking done by hand.
class Targets : public ::testing::Test {
 protected:
  AppCore& make(WatchItem w) {
    test::use_server(env, server);
    AppCore& core = env.make({std::move(w)});
    core.notify = [this](const std::string& title, const std::string& msg) {
      std::lock_guard lock(mutex);
      notes.push_back({title, msg});
      return true;
    };
    return core;
  }
  // A refresh answered with `price`: the notifications it raised (after the
  // UI thread has marked what it reported reached).
  std::vector<std::string> quote(double price) {
    server.route(us_path("AAPL"), us_chart(price, 170, 1000));
    return refresh();
  }
  std::vector<std::string> refresh() {
    const std::size_t before = notes.size();
    env.core->_refresh_one(item());
    for (const auto& c : env.drain()) {
      if (c.word != cmd::TARGET_REACHED) continue;
      EXPECT_EQ(c.args.size(), 4u);
      env.core->mark_target_reached({c.args[0], c.args[1]}, c.args[2] == "target_above",
                                    std::stoull(c.args[3]));
    }
    std::vector<std::string> out;
    std::lock_guard lock(mutex);
    for (std::size_t i = before; i < notes.size(); ++i) out.push_back(notes[i].msg);
    return out;
  }
  WatchItem item() {
    std::lock_guard lock(env.core->cfg_lock);
    return env.core->cfg.watchlist.at(0);
  }
  void set(TargetSide side, std::optional<double> price) {
    env.core->edit_config([&](AppConfig& c) { set_target(c.watchlist.at(0), side, price); });
  }

  test::FixtureServer server;
  test::CoreEnv env;
  std::mutex mutex;
  std::vector<Note> notes;
};

using Raised = std::vector<std::string>;

TEST_F(Targets, FiresOnceWhenReachedThenStaysReached) {
  WatchItem w{"AAPL", "Apple", "US"};
  w.target_above = PriceTarget{180.0, false, 0};  // as read from the file
  make(w);
  EXPECT_EQ(quote(179.99), Raised{});
  EXPECT_EQ(quote(180.00), Raised{"Apple $180.00 이상 도달 — 현재 $180.00"});
  EXPECT_EQ(notes.at(0).title, "주가 알림");
  EXPECT_TRUE(item().target_above->reached);
  EXPECT_EQ(quote(181), Raised{});
  EXPECT_EQ(quote(175), Raised{});
  EXPECT_EQ(quote(185), Raised{});
  // A failed fetch has no price to judge.
  test::Reply failure;
  failure.status = 500;
  server.route(us_path("AAPL"), failure);
  EXPECT_EQ(refresh(), Raised{});
}

TEST_F(Targets, JumpingPastTheTargetReachesIt) {
  WatchItem w{"AAPL", "Apple", "US"};
  w.target_above = PriceTarget{180.0, false, 0};
  w.target_below = PriceTarget{150.0, false, 0};
  make(w);
  EXPECT_EQ(quote(160), Raised{});
  EXPECT_EQ(quote(190.5), Raised{"Apple $180.00 이상 도달 — 현재 $190.50"});
  EXPECT_EQ(quote(140), Raised{"Apple $150.00 이하 도달 — 현재 $140.00"});
  EXPECT_EQ(quote(145), Raised{});
  EXPECT_EQ(quote(200), Raised{});
  EXPECT_TRUE(item().target_above->reached && item().target_below->reached);
}

TEST_F(Targets, SetWhileMetFiresAtTheNextFreshQuoteNotAnOlderOne) {
  make({"AAPL", "Apple", "US"});
  EXPECT_EQ(quote(190), Raised{});  // no target yet
  // A refresh took its copy of the item, then the user set a target that
  // its quote meets: that quote is older than the target.
  const WatchItem fetched_as = item();
  set(TargetSide::kAbove, 180.0);
  env.core->_check_targets(fetched_as, 190);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(quote(190), Raised{"Apple $180.00 이상 도달 — 현재 $190.00"});
}

TEST_F(Targets, ClearedNeverFiresSetAnewFiresAgain) {
  WatchItem w{"AAPL", "Apple", "US"};
  w.target_below = PriceTarget{150.0, false, 0};
  make(w);
  EXPECT_EQ(quote(149), Raised{"Apple $150.00 이하 도달 — 현재 $149.00"});
  set(TargetSide::kBelow, std::nullopt);
  EXPECT_EQ(quote(140), Raised{});
  set(TargetSide::kBelow, 150.0);  // the same level, set anew
  EXPECT_FALSE(item().target_below->reached);
  EXPECT_EQ(quote(140), Raised{"Apple $150.00 이하 도달 — 현재 $140.00"});
  EXPECT_EQ(quote(139), Raised{});
}

// Reported reached, but set anew before the UI thread came to mark it: the
// new setting stays armed.
TEST_F(Targets, AMarkForAnEarlierSettingIsDropped) {
  WatchItem w{"AAPL", "Apple", "US"};
  w.target_above = PriceTarget{180.0, false, 0};
  AppCore& core = make(w);
  server.route(us_path("AAPL"), us_chart(185, 170, 1000));
  core._refresh_one(item());
  set(TargetSide::kAbove, 200.0);
  for (const auto& c : env.drain()) {
    if (c.word == cmd::TARGET_REACHED) {
      EXPECT_FALSE(core.mark_target_reached({c.args[0], c.args[1]}, true, std::stoull(c.args[3])));
    }
  }
  EXPECT_FALSE(item().target_above->reached);
  EXPECT_EQ(quote(201), Raised{"Apple $200.00 이상 도달 — 현재 $201.00"});
}

// Reached in an earlier run: the file says so, and it stays quiet.
TEST_F(Targets, ReachedStaysReachedAfterARestart) {
  WatchItem w{"AAPL", "Apple", "US"};
  w.target_above = PriceTarget{180.0, false, 0};
  AppCore& core = make(w);
  EXPECT_EQ(quote(181), Raised{"Apple $180.00 이상 도달 — 현재 $181.00"});
  save_config(core.cfg, env.dir.path() / "config.json");
  const AppConfig again = load_config(env.dir.path() / "config.json");
  ASSERT_TRUE(again.watchlist.at(0).target_above);
  EXPECT_TRUE(again.watchlist.at(0).target_above->reached);
  env.core.reset();
  make(again.watchlist.at(0));
  EXPECT_EQ(quote(182), Raised{});
}

// No channel took the notification (no notification service yet, no
// tray): nobody was told, so the target is not reached. Once a channel
// takes one, the next quote that meets the target tells, and marks it.
TEST_F(Targets, ReachedOnlyOnceANotificationIsHandedOn) {
  WatchItem w{"AAPL", "Apple", "US"};
  w.target_above = PriceTarget{180.0, false, 0};
  AppCore& core = make(w);
  std::atomic<bool> channel{false};
  std::atomic<int> offered{0};
  core.notify = [&](const std::string& title, const std::string& msg) {
    ++offered;
    if (!channel) return false;
    std::lock_guard lock(mutex);
    notes.push_back({title, msg});
    return true;
  };
  EXPECT_EQ(quote(185), Raised{});
  EXPECT_EQ(offered, 1);
  EXPECT_FALSE(item().target_above->reached);
  EXPECT_EQ(quote(186), Raised{});
  EXPECT_EQ(offered, 2);  // offered again: still armed
  EXPECT_FALSE(item().target_above->reached);
  channel = true;
  EXPECT_EQ(quote(187), Raised{"Apple $180.00 이상 도달 — 현재 $187.00"});
  EXPECT_TRUE(item().target_above->reached);
  EXPECT_EQ(quote(188), Raised{});
  EXPECT_EQ(offered, 3);
}

// Korean prices in whole won, from the real quote page through the venue
// rule: the notification names the item and the price that reached it.
TEST_F(Targets, KoreanTargetFromTheRealPage) {
  server.route_file("/item/sise.naver", "real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
  WatchItem w{"034020", "두산에너빌리티", "KR"};
  w.target_below = PriceTarget{96400, false, 0};
  make(w);
  EXPECT_EQ(refresh().size(), 1u);  // 96,400 in session, 93,200 outside: both at or below
  EXPECT_EQ(notes.at(0).msg.rfind("두산에너빌리티 96,400원 이하 도달 — 현재 ", 0), 0u) << notes.at(0).msg;
  EXPECT_TRUE(notes.at(0).msg.ends_with("원")) << notes.at(0).msg;
  EXPECT_EQ(refresh(), Raised{});
}

}  // namespace
}  // namespace quotray
