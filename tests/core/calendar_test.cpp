// The markets' calendar: the shipped file's closures, early closes and
// shifted days, the sessions at their bounds, the horizon, and the user's
// file with its hostile cases.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <string>

#include "base/log.h"
#include "core/calendar.h"
#include "core/market.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::read_file;
using test::TempDir;
using test::write_file;

const MarketCalendar& shipped() {
  static const MarketCalendar c = MarketCalendar::parse(read_file(QUOTRAY_TEST_CALENDAR_FILE));
  return c;
}

// An ISO 8601 time; without a zone, the market's own wall clock.
Instant at(std::string_view market, const char* text) {
  const auto t = parse_market_time(text);
  EXPECT_TRUE(t) << text;
  if (!t) return {};
  if (const auto* i = std::get_if<Instant>(&*t)) return *i;
  return instant_of(market == "KR" ? seoul_zone() : eastern_zone(), std::get<WallTime>(*t));
}

// An instant as the market's wall clock reads it, "2026-12-28T04:00:00-05:00".
std::string text_in(std::string_view market, Instant t) {
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, market == "KR" ? seoul_zone() : eastern_zone())
      .toString(Qt::ISODate)
      .toStdString();
}

sys_days date(int y, unsigned m, unsigned d) { return sys_days{year{y} / month{m} / day{d}}; }

// Every weekday the shipped calendar closes in 2026, with the name shown.
struct Closure {
  const char* market;
  const char* date;
  const char* name;
};

class Closures2026 : public ::testing::TestWithParam<Closure> {};

TEST_P(Closures2026, AreHolidaysAllDayWithTheirNames) {
  const Closure& c = GetParam();
  for (const char* tod : {"T00:00:00", "T10:30:00", "T17:00:00", "T23:59:59"}) {
    const SessionNow s = shipped().session_at(c.market, at(c.market, (std::string(c.date) + tod).c_str()));
    EXPECT_EQ(s.state, SessionState::kHoliday) << c.market << " " << c.date << tod;
    EXPECT_EQ(s.holiday, c.name);
    EXPECT_FALSE(s.day.trading);
    EXPECT_FALSE(s.day.beyond_calendar);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, Closures2026,
    ::testing::Values(Closure{"KR", "2026-01-01", "신정"}, Closure{"KR", "2026-02-16", "설날 연휴"},
                      Closure{"KR", "2026-02-17", "설날"}, Closure{"KR", "2026-02-18", "설날 연휴"},
                      Closure{"KR", "2026-03-02", "삼일절 대체공휴일"}, Closure{"KR", "2026-05-01", "노동절"},
                      Closure{"KR", "2026-05-05", "어린이날"},
                      Closure{"KR", "2026-05-25", "부처님오신날 대체공휴일"},
                      Closure{"KR", "2026-06-03", "전국동시지방선거"}, Closure{"KR", "2026-07-17", "제헌절"},
                      Closure{"KR", "2026-08-17", "광복절 대체공휴일"},
                      Closure{"KR", "2026-09-24", "추석 연휴"}, Closure{"KR", "2026-09-25", "추석"},
                      Closure{"KR", "2026-10-05", "개천절 대체공휴일"}, Closure{"KR", "2026-10-09", "한글날"},
                      Closure{"KR", "2026-12-25", "성탄절"}, Closure{"KR", "2026-12-31", "연말 휴장일"},
                      Closure{"US", "2026-01-01", "신정"}, Closure{"US", "2026-01-19", "마틴 루서 킹 데이"},
                      Closure{"US", "2026-02-16", "대통령의 날"}, Closure{"US", "2026-04-03", "성금요일"},
                      Closure{"US", "2026-05-25", "메모리얼 데이"}, Closure{"US", "2026-06-19", "준틴스"},
                      Closure{"US", "2026-07-03", "독립기념일 (대체 휴장)"},
                      Closure{"US", "2026-09-07", "노동절"}, Closure{"US", "2026-11-26", "추수감사절"},
                      Closure{"US", "2026-12-25", "성탄절"}),
    [](const auto& info) {
      std::string s = std::string(info.param.market) + "_" + info.param.date;
      for (char& ch : s)
        if (ch == '-') ch = '_';
      return s;
    });

TEST(Calendar, Closes16KoreanAnd10AmericanWeekdaysIn2026) {
  int kr = 0, us = 0;
  for (sys_days d = date(2026, 1, 1); d <= date(2026, 12, 31); d += days(1)) {
    const weekday wd{d};
    if (wd == Saturday || wd == Sunday) continue;
    kr += !shipped().day("KR", d).trading;
    us += !shipped().day("US", d).trading;
  }
  EXPECT_EQ(kr, 17);  // sixteen and 제헌절, a public holiday again from 2026
  EXPECT_EQ(us, 10);
}

// The state at an instant, when it ends (in the market's zone), and the
// holiday's name.
struct Bound {
  const char* market;
  const char* time;
  SessionState state;
  const char* ends;
  const char* holiday = "";
};

void PrintTo(const Bound& b, std::ostream* os) { *os << b.market << " " << b.time; }

class SessionBounds : public ::testing::TestWithParam<Bound> {};

TEST_P(SessionBounds, StateAndItsEnd) {
  const Bound& b = GetParam();
  const SessionNow s = shipped().session_at(b.market, at(b.market, b.time));
  EXPECT_EQ(session_word(s.state), session_word(b.state));
  EXPECT_EQ(text_in(b.market, s.end), b.ends);
  EXPECT_EQ(s.holiday, b.holiday);
}

// 2026-12-16 and 2026-12-17 are a Wednesday and a Thursday; 12-18 a Friday.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionBounds,
    ::testing::Values(
        // Korea: NXT pre-market, the gap before KRX, KRX (its close included), NXT after-market.
        Bound{"KR", "2026-12-16T07:59:59", SessionState::kClosed, "2026-12-16T08:00:00+09:00"},
        Bound{"KR", "2026-12-16T08:00:00", SessionState::kPre, "2026-12-16T08:50:00+09:00"},
        Bound{"KR", "2026-12-16T08:49:59", SessionState::kPre, "2026-12-16T08:50:00+09:00"},
        Bound{"KR", "2026-12-16T08:50:00", SessionState::kClosed, "2026-12-16T09:00:00+09:00"},
        Bound{"KR", "2026-12-16T09:00:00", SessionState::kRegular, "2026-12-16T15:30:00+09:00"},
        Bound{"KR", "2026-12-16T15:30:00", SessionState::kRegular, "2026-12-16T15:30:00+09:00"},
        Bound{"KR", "2026-12-16T15:30:01", SessionState::kPost, "2026-12-16T20:00:00+09:00"},
        Bound{"KR", "2026-12-16T20:00:00", SessionState::kClosed, "2026-12-17T08:00:00+09:00"},
        // A Friday night waits for Monday; the evening before a holiday is the holiday's.
        Bound{"KR", "2026-12-18T20:00:00", SessionState::kClosed, "2026-12-21T08:00:00+09:00"},
        Bound{"KR", "2026-12-24T19:59:59", SessionState::kPost, "2026-12-24T20:00:00+09:00"},
        Bound{"KR", "2026-12-24T20:00:00", SessionState::kHoliday, "2026-12-26T00:00:00+09:00", "성탄절"},
        Bound{"KR", "2026-12-25T10:30:00", SessionState::kHoliday, "2026-12-26T00:00:00+09:00", "성탄절"},
        Bound{"KR", "2026-12-26T10:30:00", SessionState::kClosed, "2026-12-28T08:00:00+09:00"},
        // The exam day: KRX 10:00-16:30, no NXT pre-market, its after-market from 16:30.
        Bound{"KR", "2026-11-19T08:30:00", SessionState::kClosed, "2026-11-19T10:00:00+09:00"},
        Bound{"KR", "2026-11-19T15:45:00", SessionState::kRegular, "2026-11-19T16:30:00+09:00"},
        Bound{"KR", "2026-11-19T16:30:01", SessionState::kPost, "2026-11-19T20:00:00+09:00"},
        // The year's first trading day opens at 10:00.
        Bound{"KR", "2026-01-02T09:30:00", SessionState::kClosed, "2026-01-02T10:00:00+09:00"},
        Bound{"KR", "2026-01-02T15:00:00", SessionState::kRegular, "2026-01-02T15:30:00+09:00"},
        // New York: pre-market, regular (its close included), after-hours.
        Bound{"US", "2026-12-16T03:59:59", SessionState::kClosed, "2026-12-16T04:00:00-05:00"},
        Bound{"US", "2026-12-16T04:00:00", SessionState::kPre, "2026-12-16T09:30:00-05:00"},
        Bound{"US", "2026-12-16T09:30:00", SessionState::kRegular, "2026-12-16T16:00:00-05:00"},
        Bound{"US", "2026-12-16T16:00:00", SessionState::kRegular, "2026-12-16T16:00:00-05:00"},
        Bound{"US", "2026-12-16T16:00:01", SessionState::kPost, "2026-12-16T20:00:00-05:00"},
        Bound{"US", "2026-12-16T20:00:00", SessionState::kClosed, "2026-12-17T04:00:00-05:00"},
        // A winter evening in Seoul is the US pre-market (19:00 KST = 05:00 EST).
        Bound{"US", "2026-12-17T19:00:00+09:00", SessionState::kPre, "2026-12-17T09:30:00-05:00"},
        // Early close: regular to 13:00, after-hours to 17:00.
        Bound{"US", "2026-11-27T13:00:00", SessionState::kRegular, "2026-11-27T13:00:00-05:00"},
        Bound{"US", "2026-11-27T13:00:01", SessionState::kPost, "2026-11-27T17:00:00-05:00"},
        Bound{"US", "2026-11-27T17:00:00", SessionState::kClosed, "2026-11-30T04:00:00-05:00"},
        Bound{"US", "2026-11-25T20:00:00", SessionState::kHoliday, "2026-11-27T00:00:00-05:00", "추수감사절"},
        Bound{"US", "2026-12-24T16:30:00", SessionState::kPost, "2026-12-24T17:00:00-05:00"},
        Bound{"US", "2026-11-26T12:00:00", SessionState::kHoliday, "2026-11-27T00:00:00-05:00", "추수감사절"},
        // Christmas Day in Seoul at 10:30 is Christmas Eve's evening in New York, after its early close.
        Bound{"US", "2026-12-25T10:30:00+09:00", SessionState::kHoliday, "2026-12-26T00:00:00-05:00",
              "성탄절"},
        Bound{"US", "2026-12-24T16:59:59", SessionState::kPost, "2026-12-24T17:00:00-05:00"},
        Bound{"US", "2026-12-26T02:00:00+09:00", SessionState::kHoliday, "2026-12-26T00:00:00-05:00",
              "성탄절"},
        // Daylight saving: begins Sunday 2026-03-08, ends Sunday 2026-11-01.
        Bound{"US", "2026-03-06T08:59:59Z", SessionState::kClosed, "2026-03-06T04:00:00-05:00"},
        Bound{"US", "2026-03-06T09:00:00Z", SessionState::kPre, "2026-03-06T09:30:00-05:00"},
        Bound{"US", "2026-03-06T12:00:00Z", SessionState::kPre, "2026-03-06T09:30:00-05:00"},
        Bound{"US", "2026-03-09T08:00:00Z", SessionState::kPre, "2026-03-09T09:30:00-04:00"},
        Bound{"US", "2026-03-09T13:30:00Z", SessionState::kRegular, "2026-03-09T16:00:00-04:00"},
        Bound{"US", "2026-03-06T21:00:00Z", SessionState::kRegular, "2026-03-06T16:00:00-05:00"},
        Bound{"US", "2026-03-06T21:00:01Z", SessionState::kPost, "2026-03-06T20:00:00-05:00"},
        Bound{"US", "2026-11-02T09:00:00Z", SessionState::kPre, "2026-11-02T09:30:00-05:00"},
        Bound{"US", "2026-10-30T20:00:01Z", SessionState::kPost, "2026-10-30T20:00:00-04:00"},
        // An instant with another zone's offset is converted.
        Bound{"KR", "2026-12-16T19:00:00-05:00", SessionState::kRegular, "2026-12-17T15:30:00+09:00"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(Calendar, LastCloseAndLastTradingDayStepOverHolidaysAndEarlyCloses) {
  const auto& c = shipped();
  // Monday 2026-11-30 before dawn in New York: the last day traded is the early-close Friday.
  const Instant monday = at("US", "2026-11-30T03:00:00");
  EXPECT_EQ(c.last_trading_day("US", monday), date(2026, 11, 27));
  EXPECT_EQ(text_in("US", c.last_session_end("US", monday)), "2026-11-27T13:00:00-05:00");
  EXPECT_EQ(text_in("US", c.last_session_end("US", monday, true)), "2026-11-27T17:00:00-05:00");
  // Christmas in Seoul: the 24th was the last trading day, and its after-market the last session.
  const Instant christmas = at("KR", "2026-12-26T11:00:00");
  EXPECT_EQ(c.last_trading_day("KR", christmas), date(2026, 12, 24));
  EXPECT_EQ(text_in("KR", c.last_session_end("KR", christmas)), "2026-12-24T15:30:00+09:00");
  EXPECT_EQ(text_in("KR", c.last_session_end("KR", christmas, true)), "2026-12-24T20:00:00+09:00");
  // A trading day counts once its first session began.
  EXPECT_EQ(c.last_trading_day("KR", at("KR", "2026-12-28T07:59:00")), date(2026, 12, 24));
  EXPECT_EQ(c.last_trading_day("KR", at("KR", "2026-12-28T08:00:00")), date(2026, 12, 28));
}

TEST(Calendar, PastItsLastDateTheWeeklyTimetableRulesAndSaysSoOnce) {
  TempDir dir;
  log::open(dir.path() / "app.log");
  set_market_calendar(MarketCalendar());  // forgets earlier warnings
  EXPECT_EQ(shipped().covers("KR"), date(2027, 12, 31));
  EXPECT_EQ(shipped().covers("US"), date(2027, 12, 31));
  // 2028-01-03 is a Monday: no holiday known, regular hours.
  for (int i = 0; i < 3; ++i) {
    const SessionNow s = shipped().session_at("KR", at("KR", "2028-01-03T10:00:00"));
    EXPECT_EQ(s.state, SessionState::kRegular);
    EXPECT_TRUE(s.day.beyond_calendar);
  }
  EXPECT_FALSE(shipped().session_at("KR", at("KR", "2027-12-30T10:00:00")).day.beyond_calendar);
  log::close();
  const std::string text = read_file(dir.path() / "app.log");
  const std::string warning = "[WARN] CALENDAR KR: the market calendar ends on 2027-12-31";
  const auto first = text.find(warning);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("CALENDAR KR", first + warning.size()), std::string::npos) << "said more than once";
}

TEST(Calendar, WithoutAFileEveryWeekdayTrades) {
  const MarketCalendar weekly;
  EXPECT_EQ(weekly.session_at("KR", at("KR", "2026-12-25T10:30:00")).state, SessionState::kRegular);
  EXPECT_EQ(weekly.session_at("US", at("US", "2026-11-26T12:00:00")).state, SessionState::kRegular);
  EXPECT_EQ(weekly.session_at("US", at("US", "2026-11-28T12:00:00")).state, SessionState::kClosed);
  EXPECT_EQ(weekly.covers("KR"), std::nullopt);
}

// The user's file in the data folder, beside the shipped one.
class UserCalendar : public ::testing::Test {
 protected:
  void SetUp() override { log::open(dir.path() / "app.log"); }
  void TearDown() override {
    log::close();
    set_market_calendar(MarketCalendar());
  }
  void load() { load_market_calendar(QUOTRAY_TEST_CALENDAR_FILE, user()); }
  std::filesystem::path user() const { return dir.path() / kCalendarFileName; }
  std::string log_text() const { return read_file(dir.path() / "app.log"); }
  TempDir dir;
};

TEST_F(UserCalendar, AddsAShortNoticeClosureAndAShiftedDay) {
  write_file(user(),
             "# 임시 휴장\n"
             "2026-12-18 KRX,NXT closed 임시 휴장일\r\n"
             "2026-12-17 KRX hours 10:00-15:30 개장 지연\n");
  load();
  const auto c = market_calendar();
  const SessionNow s = c->session_at("KR", at("KR", "2026-12-18T10:00:00"));
  EXPECT_EQ(s.state, SessionState::kHoliday);
  EXPECT_EQ(s.holiday, "임시 휴장일");
  EXPECT_EQ(c->session_at("KR", at("KR", "2026-12-17T09:30:00")).state, SessionState::kClosed);
  // The shipped days stay.
  EXPECT_EQ(c->session_at("KR", at("KR", "2026-12-25T10:00:00")).holiday, "성탄절");
  EXPECT_NE(log_text().find("CALENDAR added the user's"), std::string::npos);
}

struct Hostile {
  const char* what;
  std::string text;
  const char* reason;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.what; }

class HostileUserCalendar : public UserCalendar, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileUserCalendar, IsRefusedWithItsReasonAndTheShippedOneApplies) {
  write_file(user(), "2026-12-18 KRX,NXT closed 임시 휴장일\n" + GetParam().text);
  load();
  const auto c = market_calendar();
  // Nothing of the refused file counts, not even its good lines.
  EXPECT_EQ(c->session_at("KR", at("KR", "2026-12-18T10:00:00")).state, SessionState::kRegular);
  EXPECT_EQ(c->session_at("KR", at("KR", "2026-12-25T10:00:00")).holiday, "성탄절");
  const std::string log = log_text();
  EXPECT_NE(log.find("was refused; the shipped calendar applies"), std::string::npos) << log;
  EXPECT_NE(log.find(GetParam().reason), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileUserCalendar,
    ::testing::Values(
        Hostile{"garbage", "rm -rf /\n", "line 2: not a date"},
        Hostile{"impossible date", "2026-02-30 KRX closed x\n", "line 2: not a date"},
        Hostile{"far date", "9999-01-04 KRX closed x\n", "line 2: not a date"},
        Hostile{"weekend", "2026-12-19 KRX closed x\n", "is a weekend day"},
        Hostile{"unknown exchange", "2026-12-21 NASDAQ closed x\n", "unknown exchange"},
        Hostile{"unknown word", "2026-12-21 KRX open\n", "expected \"closed\" or \"hours\""},
        Hostile{"closure without a name", "2026-12-21 KRX closed\n", "a closure needs its name"},
        Hostile{"backwards hours", "2026-12-21 KRX hours 15:30-09:00\n", "not a span of times"},
        Hostile{"hour 25", "2026-12-21 KRX hours 09:00-25:00\n", "not a span of times"},
        Hostile{"overlap", "2026-12-21 NYSE hours 09:30-16:00 pre=04:00-10:00\n", "overlaps"},
        Hostile{"twice", "2026-12-18 KRX closed again\n", "listed twice"},
        Hostile{"control character", "2026-12-21 KRX closed a\x1b[2Jb\n", "control character"},
        Hostile{"not UTF-8", "2026-12-21 KRX closed \xC0\xAF\n", "not UTF-8"},
        Hostile{"NUL", std::string("2026-12-21 KRX closed a\0b\n", 26), "NUL"},
        Hostile{"long name", "2026-12-21 KRX closed " + std::string(300, 'x') + "\n", "longer than"},
        Hostile{"huge", std::string(300 * 1024, '#'), "larger than"}));

TEST_F(UserCalendar, ThatIsNoFileIsRefusedWithoutWaiting) {
  for (const auto& c : test::unreadable_files("2026-12-18 KRX closed x\n")) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(user());
    if (!c.make(user())) continue;
    load();
    EXPECT_EQ(market_calendar()->session_at("KR", at("KR", "2026-12-25T10:00:00")).holiday, "성탄절");
    EXPECT_NE(log_text().find(c.cause), std::string::npos);
  }
}

TEST_F(UserCalendar, ABrokenShippedFileLeavesTheWeeklyTimetable) {
  const auto broken = dir.path() / "shipped.txt";
  write_file(broken, "covers KRX tomorrow\n");
  load_market_calendar(broken, {});
  EXPECT_EQ(market_calendar()->session_at("KR", at("KR", "2026-12-25T10:00:00")).state,
            SessionState::kRegular);
  EXPECT_NE(log_text().find("the weekly timetable applies"), std::string::npos);
}

}  // namespace
}  // namespace quotray
