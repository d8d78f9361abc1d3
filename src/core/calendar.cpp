#include "core/calendar.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>
#include <vector>

#include "base/environment.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/text.h"

namespace quotray {
using namespace std::chrono;

namespace {

constexpr std::size_t kCalendarFileBytes = std::size_t{256} * 1024;
constexpr std::size_t kMaxNameBytes = 200;
// Dates a calendar may name: anything else is a typing error.
constexpr sys_days kFirstDate = sys_days{year{2000} / January / 1};
constexpr sys_days kLastDate = sys_days{year{2100} / December / 31};
// How far the next session is looked for: longer than any run of closures.
constexpr int kSearchDays = 40;

bool is_kr(std::string_view market) { return market == "KR"; }

const QTimeZone& zone_of(std::string_view market) { return is_kr(market) ? seoul_zone() : eastern_zone(); }

DaySessions weekly(std::string_view market) {
  if (is_kr(market))
    return {Span{hours(8), hours(8) + minutes(50)}, Span{hours(9), hours(15) + minutes(30)},
            Span{hours(15) + minutes(30), hours(20)}};
  return {Span{hours(4), hours(9) + minutes(30)}, Span{hours(9) + minutes(30), hours(16)},
          Span{hours(16), hours(20)}};
}

// The exchange whose table decides a market's trading days, and the one
// whose table may change its pre- and after-sessions.
std::string_view main_exchange(std::string_view market) { return is_kr(market) ? "KRX" : "NYSE"; }
std::string_view side_exchange(std::string_view market) { return is_kr(market) ? "NXT" : "NYSE"; }

Instant at(std::string_view market, sys_days date, minutes tod) {
  return instant_of(zone_of(market), WallTime{local_days{date.time_since_epoch()}} + tod);
}

// ---- the file's lines ----

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

int number(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  if (pos + n > s.size()) return -1;
  for (std::size_t k = pos; k < pos + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

std::optional<sys_days> parse_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const int y = number(s, 0, 4), m = number(s, 5, 2), d = number(s, 8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const sys_days out{ymd};
  if (out < kFirstDate || out > kLastDate) return std::nullopt;
  return out;
}

// "HH:MM", 00:00 to 24:00.
std::optional<minutes> parse_clock(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return std::nullopt;
  const int h = number(s, 0, 2), m = number(s, 3, 2);
  if (h < 0 || m < 0 || m > 59 || h > 24 || (h == 24 && m != 0)) return std::nullopt;
  return hours(h) + minutes(m);
}

std::optional<Span> parse_span(std::string_view s) {
  const auto dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto from = parse_clock(s.substr(0, dash));
  const auto to = parse_clock(s.substr(dash + 1));
  if (!from || !to || *from >= *to) return std::nullopt;
  return Span{*from, *to};
}

bool known_exchange(std::string_view e) { return e == "KRX" || e == "NXT" || e == "NYSE"; }

[[noreturn]] void refuse(int line, const std::string& why) {
  throw CalendarError("line " + std::to_string(line) + ": " + why);
}

// The rest of the line after the first `n` words: the name.
std::string_view rest_after(std::string_view line, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t w = 0; w < n; ++w) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  return trim_ascii(line.substr(std::min(i, line.size())));
}

std::string checked_name(std::string_view name, int line) {
  if (name.size() > kMaxNameBytes)
    refuse(line, "the name is longer than " + std::to_string(kMaxNameBytes) + " bytes");
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  if (utf8.hasError()) refuse(line, "the name is not UTF-8");
  for (const unsigned char c : name)
    if (c < 0x20 || c == 0x7f) refuse(line, "the name holds a control character");
  return std::string(name);
}

}  // namespace

std::string_view clock_market(std::string_view market) { return is_kr(market) ? "KR" : "US"; }

std::string_view session_word(SessionState s) {
  switch (s) {
    case SessionState::kPre:
      return "pre";
    case SessionState::kRegular:
      return "regular";
    case SessionState::kPost:
      return "post";
    case SessionState::kHoliday:
      return "holiday";
    case SessionState::kClosed:
      break;
  }
  return "closed";
}

MarketCalendar::MarketCalendar() = default;

MarketCalendar MarketCalendar::parse(std::string_view text) {
  MarketCalendar out;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line_no = 0;
  std::set<std::pair<std::string, sys_days>> seen;
  while (!text.empty()) {
    ++line_no;
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) refuse(line_no, "a NUL byte");
    const std::string_view trimmed = trim_ascii(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    const auto w = words(trimmed);
    if (w.size() < 3) refuse(line_no, "too few words");
    if (w[0] == "covers") {
      if (w.size() != 3) refuse(line_no, "\"covers\" takes an exchange and a date");
      if (!known_exchange(w[1])) refuse(line_no, "unknown exchange \"" + std::string(w[1]) + "\"");
      const auto d = parse_date(w[2]);
      if (!d) refuse(line_no, "not a date: \"" + std::string(w[2]) + "\"");
      auto& last = out.tables_[std::string(w[1])].last;
      last = last ? std::max(*last, *d) : *d;
      continue;
    }
    const auto date = parse_date(w[0]);
    if (!date) refuse(line_no, "not a date: \"" + std::string(w[0]) + "\"");
    const weekday wd{*date};
    if (wd == Saturday || wd == Sunday) refuse(line_no, std::string(w[0]) + " is a weekend day");
    // "KRX,NXT": one line for several exchanges.
    std::vector<std::string> exchanges;
    for (std::string_view e = w[1]; !e.empty();) {
      const auto comma = e.find(',');
      const std::string_view one = e.substr(0, comma);
      if (!known_exchange(one)) refuse(line_no, "unknown exchange \"" + std::string(one) + "\"");
      exchanges.emplace_back(one);
      e = comma == std::string_view::npos ? std::string_view{} : e.substr(comma + 1);
    }
    Entry entry;
    std::size_t consumed = 3;
    if (w[2] == "closed") {
      entry.closed = true;
    } else if (w[2] == "hours") {
      bool any = false;
      for (std::size_t k = 3; k < w.size(); ++k) {
        std::string_view t = w[k];
        std::optional<Span>* slot = &entry.hours.regular;
        bool* none = nullptr;
        if (t.starts_with("pre=")) {
          slot = &entry.hours.pre;
          none = &entry.no_pre;
          t.remove_prefix(4);
        } else if (t.starts_with("post=")) {
          slot = &entry.hours.post;
          none = &entry.no_post;
          t.remove_prefix(5);
        } else if (t.starts_with("regular=")) {
          t.remove_prefix(8);
        } else if (!(t.size() == 11 && t[5] == '-')) {
          break;  // the name begins
        }
        if (none && t == "none") {
          *none = true;
        } else {
          const auto span = parse_span(t);
          if (!span) refuse(line_no, "not a span of times \"HH:MM-HH:MM\": \"" + std::string(w[k]) + "\"");
          if (slot->has_value()) refuse(line_no, "a session given twice");
          *slot = *span;
        }
        any = true;
        consumed = k + 1;
      }
      if (!any) refuse(line_no, "\"hours\" names no session");
      const auto& h = entry.hours;
      if (h.pre && h.regular && h.pre->to > h.regular->from)
        refuse(line_no, "the pre-market overlaps the regular session");
      if (h.post && h.regular && h.post->from < h.regular->to)
        refuse(line_no, "the after-market overlaps the regular session");
    } else {
      refuse(line_no, "expected \"closed\" or \"hours\", found \"" + std::string(w[2]) + "\"");
    }
    entry.name = checked_name(rest_after(trimmed, consumed), line_no);
    if (entry.closed && entry.name.empty()) refuse(line_no, "a closure needs its name");
    for (const auto& e : exchanges) {
      if (!seen.emplace(e, *date).second) refuse(line_no, e + " " + std::string(w[0]) + " is listed twice");
      out.tables_[e].days[*date] = entry;
    }
  }
  return out;
}

void MarketCalendar::add(const MarketCalendar& more) {
  for (const auto& [exchange, table] : more.tables_) {
    Table& mine = tables_[exchange];
    for (const auto& [date, entry] : table.days) mine.days[date] = entry;
    if (table.last) mine.last = mine.last ? std::max(*mine.last, *table.last) : *table.last;
  }
}

std::optional<sys_days> MarketCalendar::covers(std::string_view market) const {
  const auto it = tables_.find(main_exchange(market));
  if (it == tables_.end()) return std::nullopt;
  return it->second.last;
}

MarketDay MarketCalendar::day(std::string_view market, sys_days date) const {
  MarketDay out;
  out.date = date;
  const weekday wd{date};
  const auto last = covers(market);
  out.beyond_calendar = !last || date > *last;
  if (wd == Saturday || wd == Sunday) return out;
  out.sessions = weekly(market);
  auto entry_of = [&](std::string_view exchange) -> const Entry* {
    const auto t = tables_.find(exchange);
    if (t == tables_.end()) return nullptr;
    const auto d = t->second.days.find(date);
    return d == t->second.days.end() ? nullptr : &d->second;
  };
  if (const Entry* main = entry_of(main_exchange(market))) {
    if (main->closed) {
      out.holiday = main->name;
      out.sessions = {};
      return out;
    }
    if (main->hours.regular) out.sessions.regular = main->hours.regular;
    if (!is_kr(market)) {
      if (main->hours.pre) out.sessions.pre = main->hours.pre;
      if (main->hours.post) out.sessions.post = main->hours.post;
      if (main->no_pre) out.sessions.pre.reset();
      if (main->no_post) out.sessions.post.reset();
    }
    out.note = main->name;
  }
  if (is_kr(market)) {
    if (const Entry* side = entry_of(side_exchange(market))) {
      if (side->closed) {
        out.sessions.pre.reset();
        out.sessions.post.reset();
      } else {
        if (side->hours.pre) out.sessions.pre = side->hours.pre;
        if (side->hours.post) out.sessions.post = side->hours.post;
        if (side->no_pre) out.sessions.pre.reset();
        if (side->no_post) out.sessions.post.reset();
      }
      if (out.note.empty()) out.note = side->name;
    }
  }
  out.trading = true;
  return out;
}

SessionNow MarketCalendar::session_at(std::string_view market, Instant t) const {
  const QTimeZone& zone = zone_of(market);
  const WallTime local = wall_time_in(zone, t);
  const sys_days date{floor<days>(local).time_since_epoch()};
  SessionNow out;
  out.day = day(market, date);
  if (out.day.beyond_calendar) {
    if (const auto last = covers(market)) warn_beyond_calendar(clock_market(market), *last);
  }
  const auto tod = duration_cast<microseconds>(time_of_day(local));
  const DaySessions& s = out.day.sessions;
  // The regular session holds its closing instant; the others end before.
  auto inside = [&](const std::optional<Span>& span, bool close_inclusive) {
    return span && tod >= span->from && (close_inclusive ? tod <= span->to : tod < span->to);
  };
  auto found = [&](SessionState state, const Span& span) {
    out.state = state;
    out.start = at(market, date, span.from);
    out.end = at(market, date, span.to);
    return out;
  };
  if (out.day.trading) {
    if (inside(s.regular, true)) return found(SessionState::kRegular, *s.regular);
    if (inside(s.pre, false)) return found(SessionState::kPre, *s.pre);
    if (inside(s.post, false) && !(s.regular && tod == s.regular->to))
      return found(SessionState::kPost, *s.post);
  }
  if (!out.day.holiday.empty()) {
    out.state = SessionState::kHoliday;
    out.holiday = out.day.holiday;
    out.start = at(market, date, minutes(0));
    out.end = at(market, date + days(1), minutes(0));
    return out;
  }
  // After a trading day's last session, the evening before a holiday is
  // already the holiday's: no session comes before it ends (in Seoul the
  // night before a US holiday is already that holiday's day).
  if (out.day.trading) {
    const auto& d = out.day.sessions;
    std::optional<minutes> last;
    for (const auto& span : {d.pre, d.regular, d.post})
      if (span && (!last || span->to > *last)) last = span->to;
    const MarketDay next = day(market, date + days(1));
    if (last && tod >= *last && !next.trading && !next.holiday.empty()) {
      out.state = SessionState::kHoliday;
      out.holiday = next.holiday;
      out.start = at(market, date, *last);
      out.end = at(market, date + days(2), minutes(0));
      return out;
    }
  }
  // Closed: until the next session begins, today or on a later trading day.
  out.state = SessionState::kClosed;
  out.start = at(market, date, minutes(0));
  out.end = at(market, date + days(1), minutes(0));
  for (int k = 0; k <= kSearchDays; ++k) {
    const sys_days d = date + days(k);
    const MarketDay md = k == 0 ? out.day : day(market, d);
    if (!md.trading) continue;
    std::optional<Instant> next;
    for (const auto& span : {md.sessions.pre, md.sessions.regular, md.sessions.post}) {
      if (!span) continue;
      const Instant b = at(market, d, span->from);
      if (b > t && (!next || b < *next)) next = b;
    }
    if (next) {
      out.end = *next;
      break;
    }
  }
  return out;
}

Instant MarketCalendar::last_session_end(std::string_view market, Instant t, bool extended) const {
  const WallTime local = wall_time_in(zone_of(market), t);
  const sys_days date{floor<days>(local).time_since_epoch()};
  for (int k = 0; k <= kSearchDays; ++k) {
    const MarketDay md = day(market, date - days(k));
    if (!md.trading) continue;
    std::optional<Instant> best;
    const auto& s = md.sessions;
    for (const auto& span : {s.regular, extended ? s.pre : std::nullopt, extended ? s.post : std::nullopt}) {
      if (!span) continue;
      const Instant e = at(market, md.date, span->to);
      if (e <= t && (!best || e > *best)) best = e;
    }
    if (best) return *best;
  }
  return at(market, date - days(kSearchDays), minutes(0));
}

sys_days MarketCalendar::last_trading_day(std::string_view market, Instant t) const {
  const WallTime local = wall_time_in(zone_of(market), t);
  const sys_days date{floor<days>(local).time_since_epoch()};
  for (int k = 0; k <= kSearchDays; ++k) {
    const MarketDay md = day(market, date - days(k));
    if (!md.trading) continue;
    const auto& s = md.sessions;
    std::optional<minutes> first;
    for (const auto& span : {s.pre, s.regular, s.post})
      if (span && (!first || span->from < *first)) first = span->from;
    if (first && at(market, md.date, *first) <= t) return md.date;
  }
  return date;
}

namespace {

std::atomic<std::shared_ptr<const MarketCalendar>>& current() {
  static std::atomic<std::shared_ptr<const MarketCalendar>> c{std::make_shared<const MarketCalendar>()};
  return c;
}

// The markets already warned of, until another calendar is set.
struct Warned {
  std::mutex m;
  std::set<std::string, std::less<>> markets;
};
Warned& warned() {
  static Warned w;
  return w;
}

}  // namespace

std::shared_ptr<const MarketCalendar> market_calendar() { return current().load(); }

void set_market_calendar(MarketCalendar calendar) {
  current().store(std::make_shared<const MarketCalendar>(std::move(calendar)));
  std::lock_guard lock(warned().m);
  warned().markets.clear();
}

KrTradingDays kr_trading_days() {
  return [](sys_days date) {
    const auto calendar = market_calendar();
    const MarketDay day = calendar->day("KR", date);
    if (day.beyond_calendar) {
      if (const auto last = calendar->covers("KR")) warn_beyond_calendar("KR", *last);
    }
    if (!day.trading || !day.sessions.regular) return KrTradingDay{};
    return KrTradingDay{true, day.sessions.regular->from, day.sessions.regular->to};
  };
}

void warn_beyond_calendar(std::string_view market, sys_days last) {
  {
    std::lock_guard lock(warned().m);
    if (!warned().markets.emplace(market).second) return;
  }
  const year_month_day ymd{last};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  log::warn(std::string("CALENDAR ") + std::string(market) + ": the market calendar ends on " + buf +
            "; later dates follow the weekly timetable (no holidays, no short days)");
}

void load_market_calendar(const std::filesystem::path& shipped, const std::filesystem::path& user) {
  MarketCalendar calendar;
  try {
    const auto text = read_file_bounded(shipped, kCalendarFileBytes);
    if (!text) throw FileReadError("no such file");
    calendar = MarketCalendar::parse(*text);
  } catch (...) {
    log::failure("CALENDAR the shipped market calendar " + path_text(shipped) +
                 " was refused; the weekly timetable applies");
  }
  try {
    if (const auto text = user.empty() ? std::nullopt : read_file_bounded(user, kCalendarFileBytes)) {
      calendar.add(MarketCalendar::parse(*text));
      log::info("CALENDAR added the user's " + path_text(user));
    }
  } catch (...) {
    log::failure("CALENDAR the user's market calendar " + path_text(user) +
                 " was refused; the shipped calendar applies");
  }
  set_market_calendar(std::move(calendar));
}

}  // namespace quotray
