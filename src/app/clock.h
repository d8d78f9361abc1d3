#pragma once
// Time types shared by the market rules, the quote sources and the jobs.

#include <chrono>
#include <ctime>

class QTimeZone;

namespace quotray {

// A date and time without a zone: read on the wall clock as it stands.
using WallTime = std::chrono::local_time<std::chrono::microseconds>;
// An instant (UTC).
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// The current instant.
Instant instant_now();
// Wall-clock time of `instant` in `zone`.
WallTime wall_time_in(const QTimeZone& zone, Instant instant);
// The instant at which `zone`'s wall clock shows `wall` (for a time that
// a daylight-saving switch skips or repeats, the zone's own choice).
Instant instant_of(const QTimeZone& zone, WallTime wall);

// The machine's local wall-clock date and time now.
WallTime local_wall_now();
// The current date and time in Korea (Asia/Seoul), as a wall-clock time.
WallTime korea_wall_now();

// The zones the program uses, resolved once on first use.
const QTimeZone& seoul_zone();
const QTimeZone& eastern_zone();

// The machine's local calendar time of `t` (thread-safe localtime).
std::tm local_calendar(std::chrono::system_clock::time_point t);

// Time of day of a wall-clock time.
std::chrono::microseconds time_of_day(WallTime t);

}  // namespace quotray
