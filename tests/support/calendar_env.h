#pragma once
// The shipped market calendar for the span of a test, and instants read on
// a market's own clock.
#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "core/calendar.h"
#include "core/refresh.h"
#include "temp_dir.h"

namespace quotray::test {

// The program's calendar is resources/market-calendar.txt while this
// lives, the weekly timetable again afterwards.
class ShippedCalendar {
 public:
  ShippedCalendar() { set_market_calendar(MarketCalendar::parse(read_file(QUOTRAY_TEST_CALENDAR_FILE))); }
  ~ShippedCalendar() { set_market_calendar(MarketCalendar()); }
  ShippedCalendar(const ShippedCalendar&) = delete;
  ShippedCalendar& operator=(const ShippedCalendar&) = delete;
};

// The instant of a date and time on `market`'s clock: Seoul's for "KR",
// New York's for every other code.
inline Instant market_instant(std::string_view market, int y, unsigned m, unsigned d, int h, int min,
                              int s = 0) {
  using namespace std::chrono;
  const WallTime wall{local_days{year{y} / month{m} / day{d}}.time_since_epoch() + hours(h) + minutes(min) +
                      seconds(s)};
  return instant_of(clock_market(market) == "KR" ? seoul_zone() : eastern_zone(), wall);
}

// The two markets in the states given, whatever the calendar says.
inline MarketSessions sessions_in(SessionState kr, SessionState us, bool us_extended = true) {
  MarketSessions out;
  out.kr.state = kr;
  out.us.state = us;
  out.us_extended = us_extended;
  return out;
}

}  // namespace quotray::test
