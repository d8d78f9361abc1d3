#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "core/alerts.h"
#include "core_env.h"

namespace quotray {
namespace {

struct Note {
  std::string title;
  std::string msg;
};

class Alerts : public ::testing::Test {
 protected:
  AppCore& make(WatchItem w, double threshold = 1.5) {
    AppCore& core = env.make({w}, threshold);
    core.notify = [this](const std::string& title, const std::string& msg) {
      std::lock_guard lock(mutex);
      notes.push_back({title, msg});
      return true;
    };
    return core;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return notes.size();
  }

  test::CoreEnv env;
  std::mutex mutex;
  std::vector<Note> notes;
};

const WatchItem kFlagged{"005930", "삼성전자", "KR", true, true};

TEST_F(Alerts, RaiseOneNotificationPerNewBucket) {
  AppCore& core = make(kFlagged);
  struct Step {
    double pct;
    bool raised;
  };
  const Step steps[] = {{+0.8, false}, {+1.6, true},  {+2.9, false}, {+3.1, true}, {+2.2, true},
                        {+0.4, false}, {+1.9, false}, {-1.7, false}, {-3.2, true}};
  for (const auto& s : steps) {
    const std::size_t before = count();
    core._maybe_notify(kFlagged, 70000, s.pct);
    EXPECT_EQ(count() - before, s.raised ? 1u : 0u) << "pct " << s.pct;
  }
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].title, "주가 알림");
  EXPECT_EQ(notes[0].msg, "삼성전자 70,000원 (+1.60%)");
  EXPECT_EQ(notes.back().msg, "삼성전자 70,000원 (-3.20%)");
}

TEST_F(Alerts, ExactlyTheThresholdIsBucketOne) {
  AppCore& core = make(kFlagged, 2.0);
  core._maybe_notify(kFlagged, 1000, -2.0);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(core.last_bucket.at(watch_key(kFlagged)), 1);
}

// Quotes as the sources give them, through the refreshes' own change
// computation: the bucket follows the percentage the message shows.
struct QuoteCase {
  const char* market;
  double prev_close;
  double price;
  double threshold;
  const char* message;  // null: no notification
  long long bucket;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.prev_close << " -> " << c.price; }

class AlertFromQuote : public Alerts, public ::testing::WithParamInterface<QuoteCase> {};

TEST_P(AlertFromQuote, BucketOfTheShownPercentage) {
  const QuoteCase& c = GetParam();
  const WatchItem w{"X", "X", c.market, true, true};
  AppCore& core = make(w, c.threshold);
  core._maybe_notify(w, c.price, change_pct(c.price, c.prev_close));
  if (!c.message) {
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(core.last_bucket.empty());
    return;
  }
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(notes[0].msg, c.message);
  EXPECT_EQ(core.last_bucket.at(watch_key(w)), c.bucket);
}

INSTANTIATE_TEST_SUITE_P(Table, AlertFromQuote,
                         ::testing::Values(
                             // (4.06 - 4.00) / 4.00 * 100 is 1.4999999999999902 in doubles.
                             QuoteCase{"US", 4.00, 4.06, 1.5, "X 4.06 (+1.50%)", 1},
                             QuoteCase{"US", 4.00, 3.94, 1.5, "X 3.94 (-1.50%)", 1},
                             QuoteCase{"US", 4.00, 4.12, 1.5, "X 4.12 (+3.00%)", 2},
                             QuoteCase{"US", 2.00, 2.09, 1.5, "X 2.09 (+4.50%)", 3},
                             QuoteCase{"US", 100.00, 101.49, 1.5, nullptr},
                             QuoteCase{"KR", 100000, 101494, 1.5, nullptr},
                             // 1.49999 is shown as 1.50, so it is the threshold.
                             QuoteCase{"US", 100000.00, 101499.99, 1.5, "X 101,499.99 (+1.50%)", 1},
                             QuoteCase{"KR", 71000, 72065, 1.5, "X 72,065원 (+1.50%)", 1},
                             QuoteCase{"KR", 71000, 69935, 1.5, "X 69,935원 (-1.50%)", 1},
                             // A threshold that is not a binary fraction: 0.30 / 0.1 is 2.9999999999999996.
                             QuoteCase{"US", 10.00, 10.03, 0.1, "X 10.03 (+0.30%)", 3},
                             QuoteCase{"US", 10.00, 10.07, 0.7, "X 10.07 (+0.70%)", 1},
                             QuoteCase{"US", 10.00, 10.06, 0.7, nullptr}));

// Every exact boundary of a US quote in cents, previous closes from 2.00 to
// 6,000.00, at the default threshold: 1.5, 3 and 4.5 percent each way.
TEST(AlertBucket, EveryExactBoundaryOfCentPricesReachesItsBucket) {
  int checked = 0;
  std::string first_wrong;
  for (long long prev = 200; prev <= 600000; prev += 200) {
    for (long long m = 1; m <= 3; ++m) {
      for (int sign : {1, -1}) {
        const long long price = prev + sign * prev * 15 * m / 1000;
        const double pct = change_pct(static_cast<double>(price) / 100, static_cast<double>(prev) / 100);
        const auto bucket = alert_bucket(pct, 1.5);
        ++checked;
        if ((!bucket || *bucket != m) && first_wrong.empty()) {
          first_wrong = std::to_string(prev) + " -> " + std::to_string(price) + " cents";
        }
      }
    }
  }
  EXPECT_EQ(checked, 3000 * 6);
  EXPECT_EQ(first_wrong, "");
}

TEST_F(Alerts, UnflaggedItemsNeverNotify) {
  WatchItem quiet = kFlagged;
  quiet.notify = false;
  AppCore& core = make(quiet);
  for (double pct : {1.5, 3.0, -30.0, 100.0}) core._maybe_notify(quiet, 1000, pct);
  EXPECT_EQ(count(), 0u);
  EXPECT_TRUE(core.last_bucket.empty());
}

TEST_F(Alerts, ThresholdThatIsNotAPositiveNumberTurnsAlertsOff) {
  for (double threshold : {0.0, -1.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
    AppCore& core = make(kFlagged, threshold);
    for (double pct : {0.0, 1.5, -7.0, 1e300}) core._maybe_notify(kFlagged, 1000, pct);
    EXPECT_EQ(count(), 0u) << threshold;
    EXPECT_TRUE(core.last_bucket.empty()) << threshold;
  }
}

TEST_F(Alerts, ThresholdIsReadAtEachCheck) {
  AppCore& core = make(kFlagged, 1.5);
  core._maybe_notify(kFlagged, 1000, 1.6);  // bucket 1 of 1.5
  core.edit_config([](AppConfig& c) { c.notify_threshold_pct = 0.5; });
  core._maybe_notify(kFlagged, 1000, 1.6);  // bucket 3 of 0.5
  EXPECT_EQ(count(), 2u);
}

TEST_F(Alerts, MemoryIsPerWatchKeyAndSurvivesRemoval) {
  AppCore& core = make(kFlagged);
  WatchItem other{"005930", "삼성전자", "US", true, true};  // same code, other market: another key
  core._maybe_notify(kFlagged, 1000, 2.0);
  core._maybe_notify(other, 1000, 2.0);
  EXPECT_EQ(count(), 2u);
  // Removing and adding the item again does not touch the alert memory.
  core.edit_config([](AppConfig& c) { c.watchlist.clear(); });
  core.edit_config([](AppConfig& c) { c.watchlist.push_back(kFlagged); });
  core._maybe_notify(kFlagged, 1000, 2.5);
  EXPECT_EQ(count(), 2u);
}

TEST_F(Alerts, ForgettingAnItemStartsItsAlertsAfresh) {
  AppCore& core = make(kFlagged);
  WatchItem other{"000660", "SK하이닉스", "KR", true, true};
  core._maybe_notify(kFlagged, 1000, 3.1);
  core._maybe_notify(other, 1000, 3.1);
  core.forget_alert(watch_key(kFlagged));
  core.forget_alert({"KR", "999999"});      // never seen: nothing to drop
  core._maybe_notify(kFlagged, 1000, 3.2);  // the same bucket notifies again
  core._maybe_notify(other, 1000, 3.2);     // not forgotten: quiet
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(core.last_bucket.at(watch_key(kFlagged)), 2);
}

// No channel takes the alert (no facility at all, or one that cannot
// show it now): its bucket is spent all the same, and the log says so once
// rather than at every alert, until a channel takes one again.
TEST_F(Alerts, WithoutAChannelTheLogSaysSoOnce) {
  AppCore& core = env.make({kFlagged});
  const auto lines = [&](const std::string& text) {
    const std::string log = env.log_text();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const std::string cannot = "NOTIFY: notifications cannot be shown";
  const std::string again = "NOTIFY: notifications are shown again";
  core._maybe_notify(kFlagged, 1000, 5.0);  // no facility
  EXPECT_EQ(core.last_bucket.at(watch_key(kFlagged)), 3);
  EXPECT_EQ(lines(cannot), 1u);
  bool channel = false;
  core.notify = [&](const std::string&, const std::string&) { return channel; };
  core._maybe_notify(kFlagged, 1000, 1.6);
  core._maybe_notify(kFlagged, 1000, 3.1);
  EXPECT_EQ(core.last_bucket.at(watch_key(kFlagged)), 2);
  EXPECT_EQ(lines(cannot), 1u);
  EXPECT_EQ(lines(again), 0u);
  channel = true;
  core._maybe_notify(kFlagged, 1000, 1.5);
  core._maybe_notify(kFlagged, 1000, 5.0);
  EXPECT_EQ(lines(again), 1u);
  channel = false;
  core._maybe_notify(kFlagged, 1000, 6.1);
  EXPECT_EQ(lines(cannot), 2u);
}

struct MessageCase {
  const char* market;
  const char* name;
  double price;
  double pct;
  const char* text;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.text; }

class AlertMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(AlertMessage, Text) {
  const auto& c = GetParam();
  EXPECT_EQ(alert_message(WatchItem{"X", c.name, c.market, true, true}, c.price, c.pct), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlertMessage,
    ::testing::Values(MessageCase{"US", "AAPL", 1234.5, 2.104, "AAPL 1,234.50 (+2.10%)"},
                      MessageCase{"US", "TQQQ", 61.2, -3.0, "TQQQ 61.20 (-3.00%)"},
                      MessageCase{"KR", "삼성전자", 71000, -1.523, "삼성전자 71,000원 (-1.52%)"},
                      MessageCase{"KR", "SK하이닉스", 198500, 4.5, "SK하이닉스 198,500원 (+4.50%)"},
                      // Whole won: the fraction is cut, not rounded.
                      MessageCase{"KR", "A", 1234567.99, 0.0, "A 1,234,567원 (+0.00%)"},
                      MessageCase{"KR", "A", 999, 1.005, "A 999원 (+1.00%)"},
                      // Cents are rounded, and may carry into the thousands.
                      MessageCase{"US", "B", 999.999, -12.345, "B 1,000.00 (-12.35%)"},
                      MessageCase{"US", "B", 1234567.891, 150, "B 1,234,567.89 (+150.00%)"},
                      // Any code but "US" is shown in won.
                      MessageCase{"us", "c", 12.5, 2, "c 12원 (+2.00%)"},
                      // A name not yet resolved leaves the leading space.
                      MessageCase{"KR", "", 5000, 2, " 5,000원 (+2.00%)"}));

}  // namespace
}  // namespace quotray
