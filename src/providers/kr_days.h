#pragma once
// The Korean trading days as the venue rule needs them. The quote source
// knows no calendar: its owner hands one in.

#include <chrono>
#include <functional>

namespace quotray {

// What the owner's market calendar says of one Korean date: whether KRX
// trades, and the span of its regular session (Seoul times of day).
struct KrTradingDay {
  bool trading = false;
  std::chrono::minutes open{0};
  std::chrono::minutes close{0};
  bool operator==(const KrTradingDay&) const = default;
};

// A Korean (Seoul) date, as days since the epoch, to what it is. Called
// from the fetching threads.
using KrTradingDays = std::function<KrTradingDay(std::chrono::sys_days)>;

// The weekly timetable: Monday to Friday 09:00-15:30, no holiday.
inline KrTradingDay weekly_kr_day(std::chrono::sys_days date) {
  using namespace std::chrono;
  const weekday wd{date};
  if (wd == Saturday || wd == Sunday) return {};
  return {true, hours(9), hours(15) + minutes(30)};
}

}  // namespace quotray
