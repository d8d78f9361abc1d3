#include "core/market.h"

#include <QTimeZone>
#include <cctype>
#include <chrono>

namespace quotray {
using namespace std::chrono;

namespace {

using Session = SessionHours;

std::optional<Session> session_of(std::string_view market) {
  if (market == "KR") return Session{&seoul_zone, hours(9), hours(15) + minutes(30)};
  if (market == "US") return Session{&eastern_zone, hours(9) + minutes(30), hours(16)};
  return std::nullopt;
}

// Reads exactly `n` digits at `pos` into `out`.
bool digits(std::string_view s, size_t& pos, int n, int& out) {
  if (pos + static_cast<size_t>(n) > s.size()) return false;
  out = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[pos + static_cast<size_t>(i)];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = out * 10 + (c - '0');
  }
  pos += static_cast<size_t>(n);
  return true;
}

bool take(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::optional<SessionHours> session_hours(std::string_view market) { return session_of(market); }

SessionHours nxt_hours() { return {&seoul_zone, hours(8), hours(20)}; }

bool is_market_open(std::string_view market, std::optional<MarketTime> now) {
  const auto session = session_of(market);
  if (!session) return false;
  if (!now) now = instant_now();
  // QTimeZone's const queries read zone data fixed when the zone was built
  // (the zones are function-local statics, built once), so concurrent calls
  // from the scheduler and the pool share them without a lock.
  const WallTime local = std::holds_alternative<Instant>(*now)
                             ? wall_time_in(session->zone(), std::get<Instant>(*now))
                             : std::get<WallTime>(*now);
  const auto day = floor<days>(local);
  const weekday wd{day};
  if (wd == Saturday || wd == Sunday) return false;
  const auto tod = time_of_day(local);
  return tod >= session->opens && tod <= session->closes;
}

std::optional<Instant> last_close(std::string_view market, Instant now) {
  const auto session = session_of(market);
  if (!session) return std::nullopt;
  const WallTime local = wall_time_in(session->zone(), now);
  auto day = floor<days>(local);
  if (time_of_day(local) < session->closes) day -= days(1);
  for (;;) {
    const weekday wd{day};
    if (wd != Saturday && wd != Sunday) return instant_of(session->zone(), WallTime{day + session->closes});
    day -= days(1);
  }
}

std::optional<MarketTime> parse_market_time(std::string_view s) {
  size_t pos = 0;
  int y, mo, d, h, mi, sec = 0;
  if (!digits(s, pos, 4, y) || !take(s, pos, '-') || !digits(s, pos, 2, mo) || !take(s, pos, '-') ||
      !digits(s, pos, 2, d))
    return std::nullopt;
  if (!take(s, pos, 'T') && !take(s, pos, ' ') && !take(s, pos, 't')) return std::nullopt;
  if (!digits(s, pos, 2, h) || !take(s, pos, ':') || !digits(s, pos, 2, mi)) return std::nullopt;
  microseconds frac{0};
  if (take(s, pos, ':')) {
    if (!digits(s, pos, 2, sec)) return std::nullopt;
    if (take(s, pos, '.') || take(s, pos, ',')) {
      int n = 0;
      long long us = 0;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        if (n < 6) us = us * 10 + (s[pos] - '0');
        ++n;
        ++pos;
      }
      if (n == 0) return std::nullopt;
      for (int i = n; i < 6; ++i) us *= 10;
      frac = microseconds(us);
    }
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  const auto since = local_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(sec) + frac;
  const WallTime wall{duration_cast<microseconds>(since)};

  if (pos == s.size()) return MarketTime{wall};
  if (take(s, pos, 'Z') || take(s, pos, 'z')) {
    if (pos != s.size()) return std::nullopt;
    return MarketTime{Instant{wall.time_since_epoch()}};
  }
  int sign = 0;
  if (take(s, pos, '+'))
    sign = 1;
  else if (take(s, pos, '-'))
    sign = -1;
  else
    return std::nullopt;
  int oh, om = 0;
  if (!digits(s, pos, 2, oh)) return std::nullopt;
  if (take(s, pos, ':')) {
    if (!digits(s, pos, 2, om)) return std::nullopt;
  } else if (pos < s.size() && !digits(s, pos, 2, om)) {
    return std::nullopt;
  }
  if (pos != s.size() || oh > 23 || om > 59) return std::nullopt;
  const auto offset = sign * (hours(oh) + minutes(om));
  return MarketTime{Instant{wall.time_since_epoch() - offset}};
}

}  // namespace quotray
