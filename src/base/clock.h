#pragma once
// Time types shared by the market rules, the quote sources and the jobs.

#include <chrono>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

class QTimeZone;

namespace quotray {

// A date and time without a zone: read on the wall clock as it stands.
using WallTime = std::chrono::local_time<std::chrono::microseconds>;
// An instant (UTC).
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// The current instant.
Instant instant_now();
// An instant as seconds since the epoch.
double epoch_seconds(Instant instant);

// Seconds on the machine's monotonic clock: setting the wall clock never
// moves it, and it counts time asleep. Due times, ages and staleness are
// measured on it; the wall clock only says what time it is (what is shown,
// market hours).
double monotonic_seconds();

// The two clocks a part of the program reads; tests replace them, and may
// drive them apart.
struct Clocks {
  std::function<double()> monotonic = monotonic_seconds;
  std::function<Instant()> wall = instant_now;
};
// Wall-clock time of `instant` in `zone`.
WallTime wall_time_in(const QTimeZone& zone, Instant instant);
// The instant at which `zone`'s wall clock shows `wall` (for a time that
// a daylight-saving switch skips or repeats, the zone's own choice).
Instant instant_of(const QTimeZone& zone, WallTime wall);

// The machine's local wall-clock date and time now.
WallTime local_wall_now();
// The current date and time in Korea (Asia/Seoul), as a wall-clock time.
WallTime korea_wall_now();

// The zones the program uses, resolved once on first use: "Asia/Seoul",
// else a fixed +09:00; "US/Eastern", else "America/New_York" (invalid, so
// read as UTC, when the system knows neither).
const QTimeZone& seoul_zone();
const QTimeZone& eastern_zone();
// Start-up: resolves both zones now and writes one failure record when the
// US zone is missing.
void check_market_zones();

// The first of `ids` that the system's zone data knows, else the fixed
// offset from UTC `fixed_offset_s` when given, else an invalid zone.
QTimeZone resolve_zone(std::initializer_list<const char*> ids, std::optional<int> fixed_offset_s = {});
// Writes a failure record naming `names` when `zone` is invalid; true then.
bool report_missing_zone(const QTimeZone& zone, std::string_view names);

// The machine's local calendar time of `t` (thread-safe localtime).
std::tm local_calendar(std::chrono::system_clock::time_point t);

// Time of day of a wall-clock time.
std::chrono::microseconds time_of_day(WallTime t);

// monotonic_seconds as a std::chrono clock, for the sources' rests and
// back-offs: like every due time and age they count time asleep, so a rest
// that a suspend outlasts is over on waking. (std::chrono::steady_clock
// stops while the machine sleeps on Linux.) A time type of its own, so it
// is never compared with a steady_clock time by mistake.
struct MonotonicClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now();
  // The time point that `seconds`, read off monotonic_seconds or a clock
  // standing in for it, stands for.
  static time_point from_seconds(double seconds);
};

// The clock that rests and back-offs are measured on. Whatever takes one at
// construction reads MonotonicClock when given none; tests hand in a clock
// they step by hand, so waits of minutes are checked without sleeping.
using SteadyTime = MonotonicClock::time_point;
using SteadyClock = std::function<SteadyTime()>;
// `clock`, or MonotonicClock::now when it is empty.
SteadyClock steady_or_system(SteadyClock clock);

}  // namespace quotray
