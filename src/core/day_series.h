#pragma once
// The day's line of each watch item: one point per fresh quote that the
// refresh already stores (no request of its own), on the market's own wall
// clock and its calendar's trading days, the small file in the data folder
// that keeps the last days across a restart, and which day a hover shows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/calendar.h"

namespace quotray {

// One price of the day at a time of day on the market's wall clock.
struct DayPoint {
  std::int32_t sec;  // seconds since the market's midnight
  double price;
  bool operator==(const DayPoint&) const = default;
};

// One item's prices of one trading day.
struct DaySeries {
  std::chrono::local_days day{};  // the market's date
  double prev_close = 0;          // the latest quote's previous close; 0: none
  bool nxt = false;               // some price of the day was the NXT venue's
  std::vector<DayPoint> points;   // times strictly increasing
  bool operator==(const DaySeries&) const = default;
};

// Every item's series, by (market code, instrument code).
using DayBook = std::map<std::pair<std::string, std::string>, DaySeries>;

// At most this many points an item; beyond it the day is thinned evenly.
inline constexpr std::size_t kDayPointCap = 4096;
// One point per window of this many seconds of the clock (the latest
// price in it), about one per refresh while a market is open.
inline constexpr int kDayPointWindow = 10;
// Quotes still make points this long after a close: the closing price is
// published a little after it.
inline constexpr std::chrono::minutes kDayAfterClose{10};
// A price outside (0, this) makes no point and spoils a file.
inline constexpr double kDayPriceLimit = 1e12;

// The sessions an item's line spans on `day` of `market` ("KR" or "US"),
// as the market calendar has them: the regular session; around it, for a
// Korean item whose prices came from NXT (`nxt`), NXT's pre- and
// after-market, and for a US item with extended prices shown (`extended`),
// the pre-market and after-hours. None on a day that is no trading day, nor
// for another market code.
DaySessions line_sessions(std::string_view market, std::chrono::local_days day, bool extended, bool nxt);

// The market's date at `t`; nothing for a code other than "KR" and "US".
std::optional<std::chrono::local_days> market_day(std::string_view market, Instant t);

// A quote as a point of its market's day.
struct DayQuote {
  std::chrono::local_days day;
  std::int32_t sec;
  double price;
  double prev_close;
  bool nxt;
};
// The quote stored at `t` as a point, or nothing when it makes none: a
// price that is not a positive finite number below kDayPriceLimit, a day
// that is no trading day (a weekend, a holiday of the calendar), a time
// outside the session the price is from (to kDayAfterClose past a close:
// the regular session's, the after-market's).
// A Korean price is the regular session's, or with `nxt` (the NXT venue's)
// of any of NXT's and KRX's hours that day; a US price is of its `session`:
// kPre, kRegular or kPost. Outside those hours a source repeats the last
// price it had (a US source its regular close, marked kRegular, until the
// after-hours trade), which is no new point of the day.
std::optional<DayQuote> day_quote(std::string_view market, Instant t, double price, double prev_close,
                                  bool nxt, SessionState session = SessionState::kRegular);

// Adds `q` to `s`: a new day starts a new series; a time before the last
// point (the clock was set back) drops the points after it; within one
// window the latest price replaces the window's point; a run of one price
// keeps only its first and last points; beyond kDayPointCap the points
// are thinned to half. True when `s` changed.
bool add_day_point(DaySeries& s, const DayQuote& q);

// Thins `points` evenly to at most `target` (at least 4), keeping the
// first, the last, the highest and the lowest.
void thin_points(std::vector<DayPoint>& points, std::size_t target);

// `book` without the series of a day other than its market's today.
DayBook today_only(DayBook book, Instant now);

// The trading day whose line an item's hover shows at `t`: the market's
// last trading day (MarketCalendar::last_trading_day), which is today once
// its first session began, else the last one before (on a weekend, a
// holiday, before the opening, after the market's midnight). Nothing for a
// code other than "KR" and "US".
std::optional<std::chrono::local_days> shown_trading_day(std::string_view market, Instant t);

// What an item's hover pictures: a trading day, the sessions its axis spans
// and that day's points.
struct ShownDay {
  std::chrono::local_days day{};    // the market's date
  bool today = true;                // false: a look back at the last trading session
  DaySessions sessions;             // line_sessions of the day; none: the points' own span
  std::optional<DaySeries> series;  // none: no point that day
  bool operator==(const ShownDay&) const = default;
};
// `series` (of `day`, or none) as a hover shows it: the axis over
// line_sessions; without extended prices shown, a US day keeps only the
// points of its regular session (the others stay in the file).
ShownDay shown_day(std::string_view market, std::chrono::local_days day, bool today, bool extended,
                   std::optional<DaySeries> series);

// ---- The file ----
// day_series.txt in the data folder, ASCII, "\n" line ends:
//   quotray day series 1
//   series KR 005930 2026-04-15 71000 nxt      market, code, date, previous close, NXT used ("nxt" or "-")
//   09:00:12 71500                              a point: time of day, price
// A series line starts each item's points; the file ends with a line end.

// The file is never larger than this; a larger one is not read.
inline constexpr std::uintmax_t kDayFileBytes = 1'000'000;
// At most this many series (a watch list holds up to 30 items).
inline constexpr std::size_t kDayFileSeries = 64;

class DayFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// YYYY-MM-DD of a date.
std::string day_date_text(std::chrono::local_days day);
// HH:MM:SS of a seconds-of-day.
std::string day_time_text(std::int32_t sec);
// A price as the file and the tool write it: the shortest text that reads
// back as the same number (71500, 182.31).
std::string day_price_text(double price);

// The file's text for `book`: series without points and codes that do not
// fit a line are left out; where the whole would pass kDayFileBytes, the
// longest series are thinned until it fits.
std::string day_file_text(const DayBook& book);
// Reads a file's text; throws DayFileError (naming the line) on anything
// the writer would not have written: no header, a cut last line, a price
// that is not a positive finite number, times out of order, more points or
// series than the bounds, a repeated item.
DayBook parse_day_file(std::string_view text);
// Reads and parses `path`; a missing file (also one removed while it is
// read) is an empty book. Throws DayFileError, also for a file over
// kDayFileBytes (not read) and for what is no regular file.
DayBook read_day_file(const std::filesystem::path& path);
// The start's read: every series of `path`, whatever its day. The wall
// clock may be wrong at a start (before it is set), so what the file holds
// is never judged by it there: a file that reads is left as it is. One
// that cannot be read is set aside as day_series.txt.bad (replacing an
// older one) with one failure record. Never throws.
DayBook load_day_file(const std::filesystem::path& path);

// A series an earlier run stored stays in the file while its day is
// within this of its market's today, unless a later day of its item
// replaces it: far beyond a clock wrong at a start, and short enough that
// an item without points (one disabled) does not keep a stale day for
// ever, nor a day far ahead (written by a clock far ahead) keep out the
// real ones.
inline constexpr std::chrono::days kDayFileKeeps{7};

// What a save writes: the series of `live` (this run's) of their market's
// today at `now` or of a day before within kDayFileKeeps (the last trading
// session, looked back at over a weekend; a later day comes only from a
// clock that was ahead), and beside them the series of `stored` (the
// file's at the start, not taken up since) within kDayFileKeeps of today
// either way. Where both have an item, the later day wins, the live one on
// the same day: a clock behind at a start never writes its day over the
// one stored.
DayBook day_file_book(DayBook live, const DayBook& stored, Instant now);
// Writes `book` whole and atomically (as config.json is); an empty book
// removes the file. Throws DayFileError when it cannot be written.
void save_day_file(const DayBook& book, const std::filesystem::path& path);

inline constexpr std::string_view kDayFileName = "day_series.txt";
// kDayFileName in the data folder; empty before the data folder is set up.
std::filesystem::path day_file_path();

}  // namespace quotray
