// What the user is told about the quotes' freshness: the tray icon's hover
// title and the short texts of the rows' hover text.
#include <gtest/gtest.h>

#include <ctime>

#include "core/market.h"
#include "core/status.h"
#include "test_platform.h"

namespace quotray {
namespace {

// Statuses whose monotonic and wall stamps are the same number: the two
// clocks agree unless a test sets one apart.
FetchStatus good(double stamp = 1000) { return {false, stamp, QuoteRoute::kKrPage, {}, stamp, std::nullopt}; }
FetchStatus failed(FetchFailure why, long status = 0, QuoteRoute route = QuoteRoute::kKrPage) {
  return {true, 1000, QuoteRoute::kKrPage, {route, why, status}, 1000, std::nullopt};
}

Instant instant_at(double epoch_seconds) {
  return Instant{
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(epoch_seconds))};
}

// Both clocks at `seconds`, the markets' sessions as given.
FreshnessNow both_at(double seconds, MarketsOpen open = {}) { return {seconds, instant_at(seconds), open}; }

TEST(TrayTitle, States) {
  const auto no_answer = failed(FetchFailure::kNoAnswer);
  const auto busy = failed(FetchFailure::kStatus, 503, QuoteRoute::kUsChart);
  struct Case {
    const char* name;
    std::vector<TrayItem> items;
    bool kr_fallback;
    std::string title;
    FreshnessNow now = both_at(1000);
  } cases[] = {
      {"nothing enabled", {}, false, "Quotray"},
      {"all good", {{"KR", good()}, {"US", good()}}, false, "Quotray"},
      {"not fetched yet", {{"KR", std::nullopt}, {"US", good()}}, false, "Quotray"},
      {"some failed",
       {{"KR", no_answer}, {"KR", good()}, {"US", busy}, {"US", good()}},
       false,
       "Quotray — 2/4 종목 갱신 실패"},
      {"Korean source down",
       {{"KR", no_answer}, {"KR", no_answer}, {"US", good()}},
       false,
       "Quotray — 2/3 종목 갱신 실패\n한국 시세 응답 없음"},
      {"US source down",
       {{"KR", good()}, {"US", busy}},
       false,
       "Quotray — 1/2 종목 갱신 실패\n미국 시세 서버 오류 503"},
      {"US source down for different reasons",
       {{"US", busy}, {"US", failed(FetchFailure::kUnreadable)}},
       false,
       "Quotray — 2/2 종목 갱신 실패\n미국 시세 갱신 실패"},
      {"a code of another market is served by the Korean source",
       {{"XX", no_answer}, {"KR", no_answer}},
       false,
       "Quotray — 2/2 종목 갱신 실패\n한국 시세 응답 없음"},
      {"both down",
       {{"KR", no_answer}, {"US", busy}},
       false,
       "Quotray — 2/2 종목 갱신 실패\n한국 시세 응답 없음\n미국 시세 서버 오류 503"},
      {"one item not fetched yet: the source is not named",
       {{"KR", no_answer}, {"KR", std::nullopt}},
       false,
       "Quotray — 1/2 종목 갱신 실패"},
      {"fallback in use", {{"KR", good()}}, true, "Quotray\n한국 시세: JSON 대체 경로 사용 중"},
      {"fallback and a failure",
       {{"KR", failed(FetchFailure::kNoQuote, 0, QuoteRoute::kKrApi)}, {"US", good()}},
       true,
       "Quotray — 1/2 종목 갱신 실패\n한국 시세 종목을 찾을 수 없음\n한국 시세: JSON 대체 경로 사용 중"},
      {"fallback without a Korean item", {{"US", good()}}, true, "Quotray"},
      // The rows the floating window greys count, whatever greys them.
      {"a quote grown old in session",
       {{"KR", good(1000)}, {"KR", good(1290)}, {"US", good(1000)}},
       false,
       "Quotray — 1/3 종목 갱신 실패",
       both_at(1300, {true, false})},
      {"fresh in session",
       {{"KR", good(1290)}, {"US", good(1000)}},
       false,
       "Quotray",
       both_at(1300, {true, false})},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_title(c.items, c.kr_fallback, c.now), c.title) << c.name;
}

TEST(StatusTexts, FailureSentences) {
  struct Case {
    FetchReport report;
    const char* text;
  } cases[] = {
      {{QuoteRoute::kKrPage, FetchFailure::kNoAnswer}, "응답 없음"},
      {{QuoteRoute::kKrPage, FetchFailure::kStatus, 503}, "서버 오류 503"},
      {{QuoteRoute::kUsChart, FetchFailure::kStatus, 404}, "서버 오류 404"},
      {{QuoteRoute::kKrPage, FetchFailure::kCertificate}, "인증서 오류"},
      {{QuoteRoute::kKrPage, FetchFailure::kTooLarge}, "응답이 너무 큼"},
      {{QuoteRoute::kKrApi, FetchFailure::kUnreadable}, "시세를 읽을 수 없음"},
      {{QuoteRoute::kUsChart, FetchFailure::kNoQuote}, "종목을 찾을 수 없음"},
      {{QuoteRoute::kNone, FetchFailure::kNone}, "갱신 실패"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.report), c.text);
}

TEST(StatusTexts, Ages) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{-30, "방금"},         {0, "방금"},          {4.9, "방금"},     {5, "5초 전"},
               {59.9, "59초 전"},     {60, "1분 전"},       {125, "2분 전"},   {3599, "59분 전"},
               {3600, "1시간 전"},    {86399, "23시간 전"}, {86400, "1일 전"}, {1e300, "11574074일 전"},
               {std::nan(""), "방금"}};
  for (const auto& c : cases) EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
}

// The local times below are New York's. The TZ the test runner sets names it
// in a form Windows' C library does not read, so the zone is set here too.
class InNewYork {
 public:
  InNewYork() { test::set_machine_zone("America/New_York"); }
  ~InNewYork() { test::reset_machine_zone(); }
  InNewYork(const InNewYork&) = delete;
  InNewYork& operator=(const InNewYork&) = delete;
};

TEST(StatusTexts, LocalTimeWithTheDateOnOtherDays) {
  const InNewYork zone;  // 2026-04-15 14:03:21 EDT
  const double stamp = 1776276201;
  EXPECT_EQ(local_stamp_text(stamp, stamp + 125), "14:03:21");
  EXPECT_EQ(local_stamp_text(stamp, stamp + 86400), "2026-04-15 14:03:21");
}

TEST(StatusTexts, RowHoverText) {
  const InNewYork zone;
  const FreshnessNow now = both_at(1776276201 + 125);
  struct Case {
    const char* name;
    std::optional<FetchStatus> status;
    bool stale;
    std::string text;
  } cases[] = {
      {"not fetched yet", std::nullopt, false, "시세를 받는 중"},
      {"fresh", good(1776276201), false, "마지막 갱신 14:03:21 (2분 전)\n출처: 한국 시세 페이지"},
      {"old in session", good(1776276201), true,
       "마지막 갱신 14:03:21 (2분 전)\n출처: 한국 시세 페이지\n오래된 시세"},
      {"failed",
       FetchStatus{true,
                   1776276201,
                   QuoteRoute::kKrPage,
                   {QuoteRoute::kKrApi, FetchFailure::kNoAnswer},
                   1776276201,
                   std::nullopt},
       true,
       "마지막 갱신 14:03:21 (2분 전)\n출처: 한국 시세 페이지\n갱신 실패: 응답 없음 (한국 시세 JSON 대체 "
       "경로)"},
      {"never a quote",
       FetchStatus{true, std::nullopt, QuoteRoute::kNone, {QuoteRoute::kUsChart, FetchFailure::kStatus, 503}},
       true, "아직 시세를 받지 못함\n갱신 실패: 서버 오류 503 (미국 차트 API)"},
  };
  for (const auto& c : cases) EXPECT_EQ(row_status_text(c.status, now, c.stale), c.text) << c.name;
}

// The age is the monotonic clock's, the time of day the wall clock's as it
// was at the fetch, however the wall clock has been set since.
TEST(StatusTexts, AgeWhateverTheWallClockDoes) {
  const InNewYork zone;
  const double fetched = 1776276201;  // 14:03:21
  for (const double step : {-900.0, -86400.0, 3600.0, 0.0}) {
    const FreshnessNow now{fetched + 40, instant_at(fetched + 40 + step), {}};
    EXPECT_EQ(row_status_text(good(fetched), now, false), std::string("마지막 갱신 ") +
                                                              (step < -3600 ? "2026-04-15 " : "") +
                                                              "14:03:21 (40초 전)\n출처: 한국 시세 페이지")
        << "wall clock set by " << step << " s";
  }
}

// In session, a quote is stale after three of the gaps the scheduler can
// deliver: its interval, or one pass over the list (a tick each, 1.05 s on
// average) when that is longer.
TEST(Staleness, InSessionTheLimitFollowsTheList) {
  constexpr MarketsOpen kKr{true, false}, kUs{false, true}, kBoth{true, true};
  EXPECT_DOUBLE_EQ(stale_after("KR", kKr, 1), 30);
  EXPECT_DOUBLE_EQ(stale_after("KR", kKr, 10), 31.5);
  EXPECT_DOUBLE_EQ(stale_after("KR", kKr, 30), 94.5);
  EXPECT_DOUBLE_EQ(stale_after("US", kUs, 5), 30);
  EXPECT_DOUBLE_EQ(stale_after("XX", kUs, 30), 94.5);
  struct Case {
    const char* market;
    MarketsOpen open;
    std::size_t enabled;
    double age;
    bool stale;
  } cases[] = {
      {"KR", kKr, 1, 30, false},    {"KR", kKr, 1, 31, true},    {"KR", kKr, 10, 31, false},
      {"KR", kKr, 10, 32, true},    {"KR", kKr, 30, 40, false},  {"KR", kKr, 30, 94, false},
      {"KR", kKr, 30, 95, true},    {"US", kUs, 30, 90, false},  {"US", kUs, 30, 95, true},
      {"KR", kBoth, 30, 70, false},  // a list of both markets: one pass is the whole list
      {"US", kBoth, 20, 62, false}, {"US", kBoth, 20, 64, true},
  };
  const double now = 1'000'000;
  for (const auto& c : cases) {
    EXPECT_EQ(is_stale(c.market, good(now - c.age), both_at(now, c.open), c.enabled), c.stale)
        << c.market << ", " << c.enabled << " items, " << c.age << " s old";
  }
}

// After the close a price fetched before it stays as it was then: live if
// it was live at the close, grey if it had already gone stale in session.
TEST(Staleness, AtTheClose) {
  using namespace std::chrono;
  auto kst = [](int d, int h, int m, int s) {  // April 2026, Korean time
    return epoch_seconds(Instant{sys_days{year{2026} / 4 / d} + hours(h - 9) + minutes(m) + seconds(s)});
  };
  auto edt = [](int d, int h, int m, int s) {  // April 2026, New York time
    return epoch_seconds(Instant{sys_days{year{2026} / 4 / d} + hours(h + 4) + minutes(m) + seconds(s)});
  };
  struct Case {
    const char* what;
    const char* market;
    double now;
    double fetched;
    bool failed;
    std::size_t enabled;
    bool stale;
  } cases[] = {
      {"fetched 10 s before the close", "KR", kst(15, 15, 35, 0), kst(15, 15, 29, 50), false, 1, false},
      {"stale 5 min before the close", "KR", kst(15, 15, 35, 0), kst(15, 15, 25, 0), false, 1, true},
      {"fetched after the close", "KR", kst(15, 15, 35, 0), kst(15, 15, 31, 0), false, 1, false},
      {"failed after a live close", "KR", kst(15, 15, 35, 0), kst(15, 15, 29, 50), true, 1, true},
      {"a minute before the close, 30 items", "KR", kst(15, 15, 35, 0), kst(15, 15, 29, 0), false, 30, false},
      {"a minute before the close, 1 item", "KR", kst(15, 15, 35, 0), kst(15, 15, 29, 0), false, 1, true},
      {"the weekend after a live close", "KR", kst(18, 10, 0, 0), kst(17, 15, 29, 45), false, 1, false},
      {"the weekend after a stale close", "KR", kst(18, 10, 0, 0), kst(17, 15, 0, 0), false, 1, true},
      {"the weekend, fetched after the close", "KR", kst(18, 10, 0, 0), kst(17, 16, 0, 0), false, 1, false},
      {"the morning after an evening fetch", "KR", kst(16, 8, 0, 0), kst(15, 20, 0, 0), false, 1, false},
      {"a whole session missed", "KR", kst(16, 16, 0, 0), kst(15, 15, 29, 50), false, 1, true},
      {"US, 10 s before its close", "US", edt(15, 16, 5, 0), edt(15, 15, 59, 50), false, 1, false},
      {"US, stale before its close", "US", edt(15, 16, 5, 0), edt(15, 15, 50, 0), false, 1, true},
      {"another code follows the US close", "XX", edt(15, 16, 5, 0), edt(15, 15, 50, 0), false, 1, true},
  };
  for (const auto& c : cases) {
    FetchStatus s = good(c.fetched);
    s.failed = c.failed;
    const FreshnessNow now{c.now, instant_at(c.now), markets_open(instant_at(c.now))};
    ASSERT_FALSE(c.market == std::string("KR") ? now.open.kr : now.open.us) << c.what;
    EXPECT_EQ(is_stale(c.market, s, now, c.enabled), c.stale) << c.what;
  }
}

}  // namespace
}  // namespace quotray
