#include "core/day_series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/atomic_file.h"
#include "base/environment.h"
#include "base/file_read.h"
#include "base/log.h"
#include "core/calendar.h"
#include "core/market.h"

namespace quotray {
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr std::string_view kHeader = "quotray day series 1";
// A market or code longer than this, or holding a blank or a control
// character, is not written: it could not be read back as one field.
constexpr std::size_t kMaxField = 32;

std::int32_t seconds_of(minutes m) { return static_cast<std::int32_t>(duration_cast<seconds>(m).count()); }

bool good_price(double p) { return std::isfinite(p) && p > 0 && p < kDayPriceLimit; }

bool good_field(std::string_view s) {
  if (s.empty() || s.size() > kMaxField) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

std::string day_date_text(local_days day) {
  const year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return buf;
}

DaySessions line_sessions(std::string_view market, local_days day, bool extended, bool nxt) {
  if (!session_hours(market)) return {};
  const MarketDay md = market_calendar()->day(market, sys_days{day.time_since_epoch()});
  if (!md.trading) return {};
  DaySessions s = md.sessions;
  if (market == "KR" ? !nxt : !extended) s.pre.reset(), s.post.reset();
  return s;
}

std::optional<local_days> market_day(std::string_view market, Instant t) {
  const auto session = session_hours(market);
  if (!session) return std::nullopt;
  return floor<days>(wall_time_in(session->zone(), t));
}

namespace {

// The seconds of the day in which a price of `session` makes a point.
std::optional<std::pair<std::int32_t, std::int32_t>> point_window(std::string_view market,
                                                                  const DaySessions& s, bool nxt,
                                                                  SessionState session) {
  const auto closing = [](const Span& span) { return seconds_of(span.to + kDayAfterClose); };
  if (market == "KR") {
    if (!s.regular) return std::nullopt;
    if (!nxt) return std::pair{seconds_of(s.regular->from), closing(*s.regular)};
    // An NXT price is of whichever venue's hours run: all of them, end to end.
    const Span first = s.pre ? *s.pre : *s.regular;
    const Span last = s.post ? *s.post : *s.regular;
    return std::pair{seconds_of(first.from), closing(last)};
  }
  switch (session) {
    case SessionState::kPre:
      // The pre-market ends as the regular session opens: no grace.
      if (s.pre) return std::pair{seconds_of(s.pre->from), seconds_of(s.pre->to)};
      break;
    case SessionState::kRegular:
      if (s.regular) return std::pair{seconds_of(s.regular->from), closing(*s.regular)};
      break;
    case SessionState::kPost:
      if (s.post) return std::pair{seconds_of(s.post->from), closing(*s.post)};
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DayQuote> day_quote(std::string_view market, Instant t, double price, double prev_close,
                                  bool nxt, SessionState session) {
  if (!good_price(price)) return std::nullopt;
  nxt = nxt && market == "KR";
  const auto session_zone = session_hours(market);
  if (!session_zone) return std::nullopt;
  const WallTime local = wall_time_in(session_zone->zone(), t);
  const local_days day = floor<days>(local);
  // Every session the calendar has that day: which one the price is of is
  // point_window's question.
  const auto window = point_window(market, line_sessions(market, day, true, true), nxt, session);
  if (!window) return std::nullopt;
  const auto sec = static_cast<std::int32_t>(duration_cast<seconds>(time_of_day(local)).count());
  if (sec < window->first || sec > window->second) return std::nullopt;
  return DayQuote{day, sec, price, good_price(prev_close) ? prev_close : 0.0, nxt};
}

bool add_day_point(DaySeries& s, const DayQuote& q) {
  bool changed = false;
  if (s.day != q.day) {
    // Another day, whichever way the clock went: today's line starts anew.
    s = DaySeries{q.day, 0, false, {}};
    changed = true;
  }
  auto& v = s.points;
  // The clock was set back: what it read before is not to be trusted.
  while (!v.empty() && v.back().sec > q.sec) {
    v.pop_back();
    changed = true;
  }
  if (s.prev_close != q.prev_close || (q.nxt && !s.nxt)) changed = true;
  s.prev_close = q.prev_close;
  s.nxt = s.nxt || q.nxt;

  const DayPoint p{q.sec, q.price};
  const std::size_t n = v.size();
  if (n >= 2 && v[n - 1].price == q.price && v[n - 2].price == q.price) {
    // A run of one price: its end moves on, nothing is added.
    changed = changed || v[n - 1] != p;
    v[n - 1] = p;
    return changed;
  }
  if (n >= 1 && v[n - 1].sec / kDayPointWindow == q.sec / kDayPointWindow) {
    changed = changed || v[n - 1] != p;
    v[n - 1] = p;
    return changed;
  }
  v.push_back(p);
  if (v.size() > kDayPointCap) thin_points(v, kDayPointCap / 2);
  return true;
}

void thin_points(std::vector<DayPoint>& points, std::size_t target) {
  const std::size_t n = points.size();
  target = std::max<std::size_t>(target, 4);
  if (n <= target) return;
  const auto by_price = [](const DayPoint& a, const DayPoint& b) { return a.price < b.price; };
  const auto [lo, hi] = std::minmax_element(points.begin(), points.end(), by_price);
  std::vector<char> keep(n, 0);
  // Two places are the extremes'; the rest are spread evenly, ends included.
  const std::size_t even = target - 2;
  for (std::size_t k = 0; k < even; ++k) keep[k * (n - 1) / (even - 1)] = 1;
  keep[static_cast<std::size_t>(lo - points.begin())] = 1;
  keep[static_cast<std::size_t>(hi - points.begin())] = 1;
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) points[out++] = points[i];
  points.resize(out);
}

DayBook today_only(DayBook book, Instant now) {
  std::erase_if(book, [now](const auto& kv) {
    const auto today = market_day(kv.first.first, now);
    return !today || kv.second.day != *today;
  });
  return book;
}

std::optional<local_days> shown_trading_day(std::string_view market, Instant t) {
  if (!session_hours(market)) return std::nullopt;
  return local_days{market_calendar()->last_trading_day(market, t).time_since_epoch()};
}

ShownDay shown_day(std::string_view market, local_days day, bool today, bool extended,
                   std::optional<DaySeries> series) {
  ShownDay out{day, today, line_sessions(market, day, extended, series && series->nxt), std::move(series)};
  if (out.series && market != "KR" && !extended) {
    // The extended hours' points, kept for when they are shown again.
    const auto window = point_window(market, out.sessions, false, SessionState::kRegular);
    std::erase_if(out.series->points, [&](const DayPoint& p) {
      return !window || p.sec < window->first || p.sec > window->second;
    });
    if (out.series->points.empty()) out.series.reset();
  }
  return out;
}

std::string day_time_text(std::int32_t sec) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", sec / 3600, sec / 60 % 60, sec % 60);
  return buf;
}

std::string day_price_text(double price) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, price);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

namespace {

std::string text_with(const DayBook& book, std::size_t per_series) {
  std::string out(kHeader);
  out += '\n';
  std::size_t series = 0;
  for (const auto& [key, s] : book) {
    if (s.points.empty() || !good_field(key.first) || !good_field(key.second)) continue;
    if (++series > kDayFileSeries) break;
    out += "series " + key.first + ' ' + key.second + ' ' + day_date_text(s.day) + ' ' +
           day_price_text(good_price(s.prev_close) ? s.prev_close : 0.0) + (s.nxt ? " nxt\n" : " -\n");
    std::vector<DayPoint> points = s.points;
    thin_points(points, per_series);
    for (const DayPoint& p : points) {
      if (!good_price(p.price)) continue;
      out += day_time_text(p.sec);
      out += ' ';
      out += day_price_text(p.price);
      out += '\n';
    }
  }
  return out;
}

// Splits `line` at single blanks.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    out.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) return out;
    start = blank + 1;
  }
}

bool read_number(std::string_view s, double& out) {
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

bool read_digits(std::string_view s, int& out) {
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return !s.empty();
}

std::optional<local_days> read_date(std::string_view s) {
  int y = 0, m = 0, d = 0;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !read_digits(s.substr(0, 4), y) ||
      !read_digits(s.substr(5, 2), m) || !read_digits(s.substr(8, 2), d))
    return std::nullopt;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;
  return local_days{ymd};
}

std::optional<std::int32_t> read_time(std::string_view s) {
  int h = 0, m = 0, sec = 0;
  if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !read_digits(s.substr(0, 2), h) ||
      !read_digits(s.substr(3, 2), m) || !read_digits(s.substr(6, 2), sec) || h > 23 || m > 59 || sec > 59)
    return std::nullopt;
  return h * 3600 + m * 60 + sec;
}

}  // namespace

std::string day_file_text(const DayBook& book) {
  // The bound holds for any content: 64 series of 4 points each are far
  // below it.
  std::size_t per_series = kDayPointCap;
  std::string text = text_with(book, per_series);
  while (text.size() > kDayFileBytes && per_series > 4) {
    per_series /= 2;
    text = text_with(book, per_series);
  }
  return text;
}

DayBook parse_day_file(std::string_view text) {
  if (text.size() > kDayFileBytes)
    throw DayFileError("larger than " + std::to_string(kDayFileBytes) + " bytes");
  if (!text.empty() && text.back() != '\n') throw DayFileError("the last line is cut short");
  DayBook book;
  DaySeries* current = nullptr;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const auto fail = [number](const std::string& why) {
      return DayFileError("line " + std::to_string(number) + ": " + why);
    };
    if (number == 1) {
      if (line != kHeader) throw fail("not a day series file");
      continue;
    }
    const auto f = fields(line);
    if (f.size() == 6 && f[0] == "series") {
      if (current && current->points.empty()) throw fail("the series before has no points");
      if (!good_field(f[1]) || !good_field(f[2])) throw fail("not a market and code");
      const auto day = read_date(f[3]);
      if (!day) throw fail("not a date");
      double prev = 0;
      if (!read_number(f[4], prev) || prev >= kDayPriceLimit) throw fail("not a previous close");
      if (f[5] != "nxt" && f[5] != "-") throw fail("not a venue mark");
      if (book.size() >= kDayFileSeries)
        throw fail("more than " + std::to_string(kDayFileSeries) + " series");
      const auto [it, added] = book.try_emplace({std::string(f[1]), std::string(f[2])});
      if (!added) throw fail("a second series of " + std::string(f[1]) + " " + std::string(f[2]));
      it->second = DaySeries{*day, prev, f[5] == "nxt", {}};
      current = &it->second;
      continue;
    }
    if (!current) throw fail("a point before any series");
    if (f.size() != 2) throw fail("not a point");
    const auto sec = read_time(f[0]);
    if (!sec) throw fail("not a time of day");
    double price = 0;
    if (!read_number(f[1], price) || !good_price(price)) throw fail("not a positive price");
    if (!current->points.empty() && current->points.back().sec >= *sec) throw fail("times out of order");
    if (current->points.size() >= kDayPointCap)
      throw fail("more than " + std::to_string(kDayPointCap) + " points in a series");
    current->points.push_back({*sec, price});
  }
  if (number == 0) throw DayFileError("empty");
  if (current && current->points.empty()) throw DayFileError("the last series has no points");
  return book;
}

DayBook read_day_file(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = read_file_bounded(path, kDayFileBytes);
  } catch (const FileReadError& e) {
    throw DayFileError("cannot read " + path_text(path) + ": " + e.what());
  }
  // None there, or removed meanwhile (a day without points): no points.
  if (!text) return {};
  return parse_day_file(*text);
}

DayBook load_day_file(const fs::path& path) {
  try {
    return read_day_file(path);
  } catch (const std::exception& e) {
    fs::path aside = path;
    aside += ".bad";
    std::error_code ec;
    fs::remove(aside, ec);
    fs::rename(path, aside, ec);
    log::failure("day series: " + path_text(path) + " cannot be read" +
                     (ec ? "; left as it is: " + ec.message() : "; set aside as " + path_text(aside)),
                 e);
    return {};
  }
}

DayBook day_file_book(DayBook live, const DayBook& stored, Instant now) {
  DayBook book = std::move(live);
  std::erase_if(book, [now](const auto& kv) {
    const auto today = market_day(kv.first.first, now);
    return !today || kv.second.day > *today || kv.second.day + kDayFileKeeps < *today;
  });
  for (const auto& [key, s] : stored) {
    const auto today = market_day(key.first, now);
    // A day far ahead was written by a clock far ahead: no later day
    // would ever replace it.
    if (!today || s.day + kDayFileKeeps < *today || s.day > *today + kDayFileKeeps) continue;
    const auto it = book.find(key);
    if (it == book.end() || it->second.day < s.day) book.insert_or_assign(key, s);
  }
  return book;
}

void save_day_file(const DayBook& book, const fs::path& path) {
  if (std::none_of(book.begin(), book.end(), [](const auto& kv) { return !kv.second.points.empty(); })) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw DayFileError("cannot remove " + path_text(path) + ": " + ec.message());
    return;
  }
  if (const auto error = write_file_atomically(path, day_file_text(book)))
    throw DayFileError("cannot write " + path_text(path) + ": " + *error);
}

fs::path day_file_path() {
  const fs::path& base = data_paths().base_dir;
  return base.empty() ? fs::path() : base / kDayFileName;
}

}  // namespace quotray
