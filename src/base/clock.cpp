/*
 * Converts between UTC instants and zoneless wall-clock times, taking the offsets from Qt's zone
 * data. Qt's date-times stop at milliseconds, so both directions carry the microseconds around Qt.
 * The current local and Korean times are one instant put through wall_time_in, and the market
 * zones are function-local statics that later calls share.
 */
#include "base/clock.h"

#include <QDateTime>
#include <QTimeZone>
#include <stdexcept>
#include <string>

#include "base/log.h"

#include "base/os.h"

namespace quotray {
using namespace std::chrono;

namespace {
QDateTime to_qt_utc(Instant i) {
  return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(i.time_since_epoch()).count(), Qt::UTC);
}
// Sub-millisecond digits do not survive Qt; keep them from the input.
microseconds sub_ms(microseconds d) { return d - duration_cast<milliseconds>(d); }
}  // namespace

Instant instant_now() { return time_point_cast<microseconds>(system_clock::now()); }

double epoch_seconds(Instant instant) { return duration<double>(instant.time_since_epoch()).count(); }

double monotonic_seconds() { return platform::monotonic_seconds(); }

WallTime wall_time_in(const QTimeZone& zone, Instant instant) {
  const QDateTime utc = to_qt_utc(instant);
  const int offset = zone.offsetFromUtc(utc);
  // The offset is added to the original instant, not read back from utc, so 00:00:00.123456 at
  // +32400 s becomes 09:00:00.123456.
  return WallTime{instant.time_since_epoch() + seconds(offset)};
}

Instant instant_of(const QTimeZone& zone, WallTime wall) {
  const auto since = wall.time_since_epoch();
  // Rounding down, not toward zero, keeps since - d from going negative before 1970: one hour
  // before the epoch is day -1 at 23:00.
  const auto d = floor<days>(since);
  const year_month_day ymd{sys_days{d}};
  const hh_mm_ss hms{duration_cast<milliseconds>(since - d)};
  QDateTime dt(
      QDate(int(ymd.year()), static_cast<int>(unsigned(ymd.month())), static_cast<int>(unsigned(ymd.day()))),
      QTime(int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()),
            int(hms.subseconds().count())),
      zone);
  // For 09:30:00.123456 dt holds only .123, and sub_ms adds the other 456 microseconds back.
  return Instant{milliseconds(dt.toMSecsSinceEpoch()) + sub_ms(since - d)};
}

WallTime local_wall_now() { return wall_time_in(QTimeZone::systemTimeZone(), instant_now()); }

WallTime korea_wall_now() { return wall_time_in(seoul_zone(), instant_now()); }

QTimeZone resolve_zone(std::initializer_list<const char*> ids, std::optional<int> fixed_offset_s) {
  for (const char* id : ids) {
    QTimeZone zone(id);
    if (zone.isValid()) return zone;
  }
  if (fixed_offset_s) return QTimeZone(*fixed_offset_s);
  return {};
}

bool report_missing_zone(const QTimeZone& zone, std::string_view names) {
  if (zone.isValid()) return false;
  // The exception is only an argument for the log record and is not thrown, so start-up goes on
  // with the invalid zone.
  log::failure("market hours: no time zone " + std::string(names) + "; that market's hours are taken in UTC",
               std::runtime_error("the system's time-zone data has none of " + std::string(names)));
  return true;
}

const QTimeZone& seoul_zone() {
  // Korea keeps no daylight-saving time: a fixed +09:00 is the same zone.
  static const QTimeZone zone = resolve_zone({"Asia/Seoul"}, 9 * 3600);
  return zone;
}

const QTimeZone& eastern_zone() {
  // Newer zone data moves the old alias out (tzdata-legacy), and Windows
  // may not know it.
  static const QTimeZone zone = resolve_zone({"US/Eastern", "America/New_York"});
  return zone;
}

void check_market_zones() {
  // Called only to resolve the zone now; its fixed-offset fallback leaves nothing to report.
  seoul_zone();
  report_missing_zone(eastern_zone(), "US/Eastern or America/New_York");
}

std::tm local_calendar(system_clock::time_point t) { return platform::local_tm(system_clock::to_time_t(t)); }

MonotonicClock::time_point MonotonicClock::from_seconds(double seconds) {
  // The explicit cast is needed to go from floating point to whole nanoseconds and cuts off the
  // rest: 1.5 becomes 1500000000.
  return time_point(duration_cast<duration>(std::chrono::duration<double>(seconds)));
}

MonotonicClock::time_point MonotonicClock::now() { return from_seconds(monotonic_seconds()); }

SteadyClock steady_or_system(SteadyClock clock) {
  // An empty std::function throws when called, so the default is put in here, once, and callers
  // need no test of their own.
  if (clock) return clock;
  return [] { return MonotonicClock::now(); };
}

microseconds time_of_day(WallTime t) {
  const auto since = t.time_since_epoch();
  return since - floor<days>(since);
}

}  // namespace quotray
