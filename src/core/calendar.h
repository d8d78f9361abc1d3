#pragma once
// The markets' own clock: which session of a market runs at an instant,
// day by day, from the weekly timetable and a calendar of holidays, early
// closes and shifted days (market-calendar.txt, format in
// docs/market-calendar.md).
//
// "KR" is Korean shares: NXT's pre-market, KRX's regular session, NXT's
// after-market. Every other market code is the US: pre-market, regular
// session, after-hours (NYSE's calendar). Times are each market's own wall
// clock, Asia/Seoul and US/Eastern.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "providers/kr_days.h"
#include "providers/quote.h"

namespace quotray {

// A session's times of day on its market's clock: from `from` to `to`.
struct Span {
  std::chrono::minutes from{0};
  std::chrono::minutes to{0};
  bool operator==(const Span&) const = default;
};

// The sessions of one trading day; a session that does not run is absent.
struct DaySessions {
  std::optional<Span> pre;
  std::optional<Span> regular;
  std::optional<Span> post;
  bool operator==(const DaySessions&) const = default;
};

// What the calendar says of one date of a market (its own local date).
struct MarketDay {
  std::chrono::sys_days date;
  bool trading = false;          // a weekday that is no holiday
  std::string holiday;           // a weekday closure's name ("추석"); empty otherwise
  std::string note;              // why a trading day's hours differ ("조기 폐장"); empty otherwise
  DaySessions sessions;          // trading days only
  bool beyond_calendar = false;  // past the calendar's last date: the weekly timetable
};

// A market's state at an instant.
struct SessionNow {
  SessionState state = SessionState::kClosed;
  Instant start;        // when the state began (kPre, kRegular, kPost: the session's start)
  Instant end;          // when it ends (the next session's start when closed)
  std::string holiday;  // with kHoliday, the holiday's name
  MarketDay day;        // the market's date at the instant
};

class CalendarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "KR" for "KR", "US" for every other code: whose clock an item follows.
std::string_view clock_market(std::string_view market);

class MarketCalendar {
 public:
  // The weekly timetable alone: Monday to Friday, no holiday, no horizon.
  MarketCalendar();

  // Reads a calendar file's text. Throws CalendarError naming the line and
  // what is wrong with it.
  static MarketCalendar parse(std::string_view text);
  // Adds `more`'s closures and shifted days (a date it names replaces ours
  // for its exchange) and its last dates where they are later.
  void add(const MarketCalendar& more);

  // The date `date` of `market` ("KR", else US).
  MarketDay day(std::string_view market, std::chrono::sys_days date) const;
  // The state of `market` at `t`.
  SessionNow session_at(std::string_view market, Instant t) const;
  // The end of the latest regular session (or, with `extended`, of the
  // latest session of any kind) that ended at or before `t`.
  Instant last_session_end(std::string_view market, Instant t, bool extended = false) const;
  // The latest trading day of `market` whose first session began at or
  // before `t` (today once trading began, else an earlier day).
  std::chrono::sys_days last_trading_day(std::string_view market, Instant t) const;
  // The last date the calendar covers for `market`'s regular exchange
  // (KRX, NYSE); none when it has no table.
  std::optional<std::chrono::sys_days> covers(std::string_view market) const;

  // Exchanges of the file: "KRX", "NXT", "NYSE".
  struct Entry {
    bool closed = false;
    std::string name;
    // Replacements for the day's sessions: set ones replace the weekly
    // ones; `no_pre`, `no_post` drop a session.
    DaySessions hours;
    bool no_pre = false;
    bool no_post = false;
  };
  struct Table {
    std::map<std::chrono::sys_days, Entry> days;
    std::optional<std::chrono::sys_days> last;
  };

 private:
  std::map<std::string, Table, std::less<>> tables_;
};

// The program's calendar: the weekly timetable until load_market_calendar
// (or a test's set_market_calendar) replaces it. Safe from any thread.
std::shared_ptr<const MarketCalendar> market_calendar();
void set_market_calendar(MarketCalendar calendar);

// The file names: the shipped calendar in the program's folder, the user's
// in the data folder.
inline constexpr const char* kCalendarFileName = "market-calendar.txt";
// Start-up: reads the shipped calendar at `shipped` and adds the user's at
// `user` when that file exists (an empty path: none). A file that cannot be read or is broken is
// refused with its reason in the log (the shipped one still applies when
// the user's is refused; the weekly timetable when the shipped one is).
void load_market_calendar(const std::filesystem::path& shipped, const std::filesystem::path& user);

// The program's calendar as the Korean source's venue rule reads it: each
// call asks market_calendar(), so a calendar loaded later counts.
KrTradingDays kr_trading_days();

// Writes the WARN record, once per market and run, that `market`'s dates
// past its calendar follow the weekly timetable (once again after
// set_market_calendar). session_at calls it for the date it is asked of.
void warn_beyond_calendar(std::string_view market, std::chrono::sys_days last);

// "pre", "regular", "post", "closed", "holiday".
std::string_view session_word(SessionState s);

}  // namespace quotray
