// What the user is told about the quotes' freshness: the tray icon's hover
// title and the short texts of the rows' hover text.
#include <gtest/gtest.h>

#include <ctime>

#include "calendar_env.h"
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

// Both clocks at `seconds`, the markets' sessions as given (both closed
// unless said).
FreshnessNow both_at(double seconds, MarketSessions sessions = {}) {
  return {seconds, instant_at(seconds), std::move(sessions)};
}

constexpr auto kRegular = SessionState::kRegular;
constexpr auto kClosed = SessionState::kClosed;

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
       both_at(1300, test::sessions_in(kRegular, kClosed))},
      {"fresh in session",
       {{"KR", good(1290)}, {"US", good(1000)}},
       false,
       "Quotray",
       both_at(1300, test::sessions_in(kRegular, kClosed))},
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
  const MarketSessions kKr = test::sessions_in(kRegular, kClosed);
  const MarketSessions kUs = test::sessions_in(kClosed, kRegular);
  const MarketSessions kBoth = test::sessions_in(kRegular, kRegular);
  EXPECT_DOUBLE_EQ(stale_after("KR", 1), 30);
  EXPECT_DOUBLE_EQ(stale_after("KR", 10), 31.5);
  EXPECT_DOUBLE_EQ(stale_after("KR", 30), 94.5);
  EXPECT_DOUBLE_EQ(stale_after("US", 5), 30);
  EXPECT_DOUBLE_EQ(stale_after("XX", 30), 94.5);
  struct Case {
    const char* market;
    MarketSessions open;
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
// (The items trade on KRX alone, and US extended prices are not shown.)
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
    const FreshnessNow now{c.now, instant_at(c.now), market_sessions(instant_at(c.now), false)};
    ASSERT_FALSE(price_moves(c.market, &s, now.sessions)) << c.what;
    EXPECT_EQ(is_stale(c.market, s, now, c.enabled), c.stale) << c.what;
  }
}

// The statuses of the calendar tests: a last good quote fetched at `at`
// (both clocks agree), of a Korean item trading on KRX alone or on NXT
// too, or of a US item; a US price of the pre- or after-market keeps its
// previous close.
FetchStatus fetched_at(Instant at, const char* kind = "krx") {
  FetchStatus s = good(epoch_seconds(at));
  s.venue = std::string_view(kind) == "us" ? Venue::kNone : Venue::kKrx;
  s.nxt_traded = std::string_view(kind) == "nxt";
  s.route = std::string_view(kind) == "us" ? QuoteRoute::kUsChart : QuoteRoute::kKrPage;
  return s;
}

FreshnessNow calendar_now(Instant at, bool us_extended) {
  return {epoch_seconds(at), at, market_sessions(at, us_extended)};
}

// Freshness follows the sessions in which the item's price can move: NXT's
// for an item that trades there, the US extended hours while they are
// shown; on a holiday a row shows the last close as it was left.
TEST(Staleness, FollowsTheSessionsAndTheHolidays) {
  const test::ShippedCalendar calendar;
  const auto kr = [](unsigned m, unsigned d, int h, int min, int s = 0) {
    return test::market_instant("KR", 2026, m, d, h, min, s);
  };
  const auto ny = [](unsigned m, unsigned d, int h, int min, int s = 0) {
    return test::market_instant("US", 2026, m, d, h, min, s);
  };
  struct Case {
    const char* what;
    const char* market;
    const char* kind;
    Instant now;
    Instant fetched;
    bool us_extended;
    bool stale;
  } cases[] = {
      // 2026-12-23 is a plain Wednesday in Seoul.
      {"NXT after-market, traded there, 40 s old", "KR", "nxt", kr(12, 23, 17, 0), kr(12, 23, 16, 59, 20),
       true, true},
      {"NXT after-market, traded there, 20 s old", "KR", "nxt", kr(12, 23, 17, 0), kr(12, 23, 16, 59, 40),
       true, false},
      {"NXT after-market, KRX alone, fetched after its close", "KR", "krx", kr(12, 23, 17, 0),
       kr(12, 23, 16, 0), true, false},
      {"NXT pre-market, traded there, 40 s old", "KR", "nxt", kr(12, 23, 8, 30), kr(12, 23, 8, 29, 20), true,
       true},
      {"NXT pre-market, KRX alone: yesterday's live close", "KR", "krx", kr(12, 23, 8, 30),
       kr(12, 22, 15, 29, 50), true, false},
      {"after 20:00, live at NXT's end", "KR", "nxt", kr(12, 23, 21, 0), kr(12, 23, 19, 59, 50), true, false},
      {"after 20:00, stale at NXT's end", "KR", "nxt", kr(12, 23, 21, 0), kr(12, 23, 19, 50), true, true},
      {"after 20:00, NXT's session missed", "KR", "nxt", kr(12, 23, 21, 0), kr(12, 23, 15, 29, 50), true,
       true},
      {"after 20:00, KRX alone, live at the close", "KR", "krx", kr(12, 23, 21, 0), kr(12, 23, 15, 29, 50),
       true, false},
      // 2026-12-25: Christmas in both markets.
      {"holiday noon, fetched a minute ago", "KR", "krx", kr(12, 25, 12, 0), kr(12, 25, 11, 59), true, false},
      {"holiday, the eve's live close", "KR", "krx", kr(12, 25, 12, 0), kr(12, 24, 15, 29, 50), true, false},
      {"holiday, the eve's NXT close", "KR", "nxt", kr(12, 25, 17, 0), kr(12, 24, 19, 59, 55), true, false},
      {"holiday, the eve's stale close", "KR", "krx", kr(12, 25, 12, 0), kr(12, 24, 15, 0), true, true},
      // New York: 2026-11-25 a plain Wednesday, 11-26 Thanksgiving, 11-27
      // an early close (regular until 13:00, after-hours until 17:00).
      {"US pre-market shown, 60 s old", "US", "us", ny(11, 25, 5, 0), ny(11, 25, 4, 59), true, true},
      {"US pre-market not shown: yesterday's close", "US", "us", ny(11, 25, 5, 0), ny(11, 24, 15, 59, 50),
       false, false},
      {"US after-hours shown, 60 s old", "US", "us", ny(11, 25, 17, 0), ny(11, 25, 16, 59), true, true},
      {"US after-hours not shown, fetched after the close", "US", "us", ny(11, 25, 17, 0), ny(11, 25, 16, 59),
       false, false},
      {"Thanksgiving, fetched a minute ago", "US", "us", ny(11, 26, 12, 0), ny(11, 26, 11, 59), true, false},
      {"Thanksgiving, the eve's regular close", "US", "us", ny(11, 26, 12, 0), ny(11, 25, 15, 59, 50), false,
       false},
      {"Thanksgiving, the eve's after-hours missed", "US", "us", ny(11, 26, 12, 0), ny(11, 25, 15, 59, 50),
       true, true},
      {"early close, after-hours shown, 60 s old", "US", "us", ny(11, 27, 14, 0), ny(11, 27, 13, 59), true,
       true},
      {"early close, live at 13:00", "US", "us", ny(11, 27, 14, 0), ny(11, 27, 12, 59, 50), false, false},
      {"early close, stale at 13:00", "US", "us", ny(11, 27, 14, 0), ny(11, 27, 12, 50), false, true},
      {"early close, after-hours ended at 17:00", "US", "us", ny(11, 27, 18, 0), ny(11, 27, 16, 59, 50), true,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_stale(c.market, fetched_at(c.fetched, c.kind), calendar_now(c.now, c.us_extended), 1),
              c.stale)
        << c.what;
  }
}

// The tray title's line on the sessions, for the markets with enabled
// items, when one is in a state the list needs to know.
TEST(TrayTitle, NamesTheSessionsThatMatter) {
  const test::ShippedCalendar calendar;
  const auto kr = [](unsigned m, unsigned d, int h, int min) {
    return test::market_instant("KR", 2026, m, d, h, min);
  };
  const auto ny = [](unsigned m, unsigned d, int h, int min) {
    return test::market_instant("US", 2026, m, d, h, min);
  };
  struct Case {
    const char* what;
    std::vector<const char*> kinds;  // the enabled items: "krx", "nxt", "us"
    Instant now;
    bool us_extended;
    std::string title;
  } cases[] = {
      {"NXT pre-market", {"krx", "nxt"}, kr(12, 23, 8, 30), true, "Quotray\nNXT 프리마켓"},
      {"NXT pre-market, no item trades there", {"krx"}, kr(12, 23, 8, 30), true, "Quotray"},
      {"KRX in session", {"nxt"}, kr(12, 23, 12, 0), true, "Quotray"},
      {"NXT after-market", {"nxt"}, kr(12, 23, 17, 0), true, "Quotray\nNXT 애프터마켓"},
      {"Korean evening, closed", {"nxt"}, kr(12, 23, 21, 0), true, "Quotray"},
      {"Korean holiday", {"krx"}, kr(12, 25, 12, 0), true, "Quotray\n한국 휴장 (성탄절)"},
      // Noon in Seoul is 22:00 on Christmas Eve in New York: its last session has ended.
      {"Korean holiday, US item on the holiday's eve",
       {"us"},
       kr(12, 25, 12, 0),
       true,
       "Quotray\n미국 휴장 (성탄절)"},
      {"a Saturday", {"krx", "us"}, kr(12, 19, 12, 0), true, "Quotray"},
      {"US pre-market", {"us"}, ny(11, 25, 5, 0), true, "Quotray\n미국 프리마켓"},
      {"US pre-market, extended prices not shown", {"us"}, ny(11, 25, 5, 0), false, "Quotray"},
      {"US in session", {"us"}, ny(11, 25, 12, 0), true, "Quotray"},
      {"US after-hours", {"us"}, ny(11, 25, 17, 0), true, "Quotray\n미국 애프터마켓"},
      {"US after-hours, no US item", {"nxt"}, ny(11, 25, 17, 0), true, "Quotray"},
      {"US holiday", {"us"}, ny(11, 26, 12, 0), false, "Quotray\n미국 휴장 (추수감사절)"},
      {"US after-hours from 13:00 on an early close",
       {"us"},
       ny(11, 27, 14, 0),
       true,
       "Quotray\n미국 애프터마켓"},
      // 19:00 in Seoul is 05:00 in New York; 23:00 on Christmas is 09:00.
      {"both", {"nxt", "us"}, kr(12, 23, 19, 0), true, "Quotray\nNXT 애프터마켓 · 미국 프리마켓"},
      {"both on holiday",
       {"krx", "us"},
       kr(12, 25, 23, 0),
       true,
       "Quotray\n한국 휴장 (성탄절) · 미국 휴장 (성탄절)"},
  };
  for (const auto& c : cases) {
    std::vector<TrayItem> items;
    for (const char* kind : c.kinds) {
      items.push_back({std::string_view(kind) == "us" ? "US" : "KR", fetched_at(c.now, kind)});
    }
    EXPECT_EQ(tray_title(items, false, calendar_now(c.now, c.us_extended)), c.title) << c.what;
  }
  // The line comes after the first line, before the sources' lines.
  FetchStatus down = fetched_at(kr(12, 23, 17, 0), "nxt");
  down.failed = true;
  down.failure = {QuoteRoute::kKrPage, FetchFailure::kNoAnswer};
  EXPECT_EQ(
      tray_title({{"KR", down}}, true, calendar_now(kr(12, 23, 17, 0), true)),
      "Quotray — 1/1 종목 갱신 실패\nNXT 애프터마켓\n한국 시세 응답 없음\n한국 시세: JSON 대체 경로 사용 중");
}

// The hover lines of a US price of the pre- or after-market, and of the
// market's day.
TEST(StatusTexts, SessionAndMarketDayLines) {
  FetchStatus pre = good();
  pre.session = SessionState::kPre;
  pre.last_quote = CacheEntry::ok({247.1, 245.66, 1000}, 1000);
  FetchStatus post = pre;
  post.session = SessionState::kPost;
  post.last_quote = CacheEntry::ok({1250.5, 1234.5, 1000}, 1000);
  FetchStatus regular = pre;
  regular.session = SessionState::kRegular;
  FetchStatus no_close = pre;
  no_close.last_quote->prev_close.reset();
  EXPECT_EQ(session_price_text("US", pre), "프리마켓 시세 · 정규장 종가 245.66");
  EXPECT_EQ(session_price_text("US", post), "애프터마켓 시세 · 정규장 종가 1,234.50");
  EXPECT_EQ(session_price_text("US", regular), "");
  EXPECT_EQ(session_price_text("US", no_close), "프리마켓 시세");
  EXPECT_EQ(session_price_text("US", std::nullopt), "");

  const test::ShippedCalendar calendar;
  const auto at = [](const char* market, int y, unsigned m, unsigned d) {
    return market_sessions(test::market_instant(market, y, m, d, 12, 0), true);
  };
  EXPECT_EQ(market_day_text("KR", at("KR", 2026, 9, 25)), "휴장 (추석)");
  EXPECT_EQ(market_day_text("US", at("US", 2026, 11, 26)), "휴장 (추수감사절)");
  EXPECT_EQ(market_day_text("KR", at("KR", 2026, 9, 23)), "");   // a trading day
  EXPECT_EQ(market_day_text("KR", at("KR", 2026, 9, 26)), "");   // a Saturday
  EXPECT_EQ(market_day_text("US", at("US", 2026, 11, 27)), "");  // an early close
  const std::string beyond = "휴장일 정보 없음 (2027-12-31 이후) — 요일 기준 시간표 사용";
  EXPECT_EQ(market_day_text("KR", at("KR", 2028, 1, 3)), beyond);
  EXPECT_EQ(market_day_text("US", at("US", 2028, 1, 8)), beyond);  // a Saturday as well
  // The weekly timetable alone has no last date to be past.
  set_market_calendar(MarketCalendar());
  EXPECT_EQ(market_day_text("KR", at("KR", 2028, 1, 3)), "");
}

}  // namespace
}  // namespace quotray
