#pragma once
// The scheduler's decisions, kept free of threads and clocks so they can be
// checked case by case: which item a tick refreshes, and how long it sleeps.
// The jobs themselves (_worker_loop, _refresh_one, _refresh_all) are
// operations of AppCore.

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_core.h"
#include "core/calendar.h"

namespace quotray {

// What one tick (or one repaint) knows of the markets: each market's
// session at the instant, read once from the calendar, and whether US
// extended-hours prices are shown (AppConfig::show_extended_hours).
struct MarketSessions {
  SessionNow kr;
  SessionNow us;
  bool us_extended = true;
  // The session `market` follows: Korea's for "KR", the US one for every
  // other code.
  const SessionNow& of(std::string_view market) const;
};
MarketSessions market_sessions(Instant utc_now, bool us_extended);

// Whether a Korean item trades on NXT: its last quote came from NXT or
// carried an NXT price. None before a first quote.
bool trades_on_nxt(const FetchStatus* status);

// Whether the pre- and after-sessions of the item's market count for it:
// NXT's for a "KR" item that trades there, the US ones for a "US" item
// while extended prices are shown; for no other code.
bool extended_sessions_count(std::string_view market, const FetchStatus* status, const MarketSessions& s);

// Whether the item's price can move now: its market's regular session, or
// a pre- or after-session that counts for it. Holidays and the time
// outside every session do not; an item never fetched follows the regular
// session alone.
bool price_moves(std::string_view market, const FetchStatus* status, const MarketSessions& s);

// Minimum age in seconds at which an item of `market` is due again: the
// in-hours interval while its price can move (`moving`), else its market's
// out-of-hours one ("KR" the Korean, every other code the US one).
int refresh_interval(std::string_view market, bool moving);

// The jitter drawn for each tick's pause, from kJitterLow up to kJitterHigh.
inline constexpr double kJitterLow = -0.2;
inline constexpr double kJitterHigh = 0.3;

// How long an item of `market` can expect to wait between two refreshes
// with `enabled` items in the list, in seconds: its interval, or one pass
// over the list when that is longer, since the scheduler starts one
// refresh a tick (TICK_SEC plus the jitter's mean).
double expected_refresh_gap(std::string_view market, bool moving, std::size_t enabled);

// The item of `snapshot` (enabled items in watch-list order) that this tick
// refreshes, as an index (`now` and the stamps on the monotonic clock):
// the first item without a stamp (no entry, or a loading one), else the due
// item with the oldest stamp, earlier items winning ties. An item with a
// refresh in flight (`busy`) is never chosen: its fetch is bounded by the
// source's own deadline, and choosing it again would only add requests for
// it while the other items wait. An item's interval follows `sessions`
// and its fetch status in `statuses`. `cache`, `statuses` and `busy` are
// read only; the caller holds cache_lock.
// `korean_floor_s` raises the interval of every item the Korean source
// serves (any market but "US") to at least that many seconds.
std::optional<std::size_t> choose_candidate(const std::vector<WatchItem>& snapshot,
                                            const std::map<WatchKey, CacheEntry>& cache,
                                            const std::map<WatchKey, FetchStatus>& statuses, double now,
                                            const MarketSessions& sessions, const InFlight& busy = {},
                                            int korean_floor_s = 0);

// Which item of a source whose rest is over may be its one test request:
// any (the tick then picks the most due of them) or the first in list order.
enum class ProbePick { kAny, kFirst };

// The items of `items` that may be fetched now: all those of an open
// source, none of a resting one. Of a source whose rest is over, none while
// one of its items is in flight (`busy`: that is its test request), else
// as `probe` says. Nothing is kept back to be fetched when a rest ends.
std::vector<WatchItem> fetchable_items(const std::vector<WatchItem>& items, SourceAccess access,
                                       const InFlight& busy, ProbePick probe);

// The time a refresh job hands the item's quote source: for "KR" the date
// and time in Korea at `at` (the Korean source's session window is exchange
// time, whatever the machine's zone), for every other code none. Without
// `at`, now.
std::optional<WallTime> quote_time_for(const WatchItem& w, Instant at);
std::optional<WallTime> quote_time_for(const WatchItem& w);

// The pause after a tick with work, in seconds: TICK_SEC plus `jitter`
// (drawn from [kJitterLow, kJitterHigh)), never below 0.1.
double tick_pause(double jitter);

}  // namespace quotray
