#pragma once
// The controller's shared state and its background operations: everything
// of the running program that needs no widgets. The Qt layer's
// StockTrayApp owns one AppCore and adds the UI thread's side (event loop,
// timers, tray icon, windows).
//
// Who touches what (see docs/ARCHITECTURE.md):
// - cfg: owned by the UI thread, the only writer. A writer holds cfg_lock
//   while it changes the watch list or the threshold (edit_config); other
//   threads read only through enabled_snapshot() / threshold(), which hold
//   cfg_lock while they copy, or the atomic show_extended_hours that
//   set_show_extended_hours keeps equal to cfg's. Jobs work on copies of
//   their item.
// - cache: cache_lock, held for single map operations only.
// - refresh_lock: tried, never waited for; taken before cache_lock.
// - lock order: refresh_lock, cfg_lock, cache_lock (a refresh stores its
//   outcome holding cfg_lock, so a removal of its item cannot slip between
//   the test that the item is listed and the store).
// - last_bucket, reached_targets: alert_lock.
// - day_series: cache_lock, updated with each stored quote; copied out
//   whole (the tooltip's picture, the minute's save).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/day_series.h"
#include "providers/kr.h"
#include "providers/us.h"

namespace quotray {
namespace tickers {
class Directory;
}

// (market code, instrument code)
using WatchKey = std::pair<std::string, std::string>;
inline WatchKey watch_key(const WatchItem& w) { return {w.market, w.code}; }

// Refreshes submitted and not yet stored, per watch key.
using InFlight = std::map<WatchKey, int>;

// One quote-cache entry. Entries are replaced whole, never changed.
struct CacheEntry {
  std::string status;  // "loading", "ok" or "error"
  std::optional<double> price;
  std::optional<double> prev_close;
  std::optional<std::int64_t> volume;
  std::optional<double> rev;  // completion stamp, seconds on the monotonic clock

  static CacheEntry loading() { return CacheEntry{"loading", {}, {}, {}, {}}; }
  static CacheEntry ok(const QuoteTriple& q, double rev) {
    return CacheEntry{"ok", q.price, q.prev_close, q.volume, rev};
  }
  static CacheEntry error(double rev) { return CacheEntry{"error", {}, {}, {}, rev}; }
  bool operator==(const CacheEntry&) const = default;
};

// A source's rest after a throttled answer, as a row and the tray title
// tell it: which address rests, and when it is tried again.
struct RestNotice {
  QuoteRoute route = QuoteRoute::kNone;
  long http_status = 0;
  double retry_at = 0;   // wall clock, seconds since the epoch
  bool probing = false;  // the rest is over; one request is testing the source
  bool operator==(const RestNotice&) const = default;
};

// How an item's fetches have gone lately, for the status display: kept
// beside the cache because a refresh in flight replaces the cache entry
// with a loading one, which must not hide the last outcome. Updated with
// every "ok" or "error" entry, under cache_lock.
struct FetchStatus {
  bool failed = false;                   // the latest completed fetch gave no quote
  std::optional<double> last_good;       // completion stamp of the last quote (monotonic clock)
  QuoteRoute route = QuoteRoute::kNone;  // which address gave that quote
  FetchReport failure;                   // why the latest fetch failed, when it did
  // The same moment on the wall clock, seconds since the epoch: shown as a
  // time of day, and set against a market's close.
  std::optional<double> last_good_wall;
  // The last quote itself: a row built again while the fetches fail shows
  // it (greyed) rather than nothing.
  std::optional<CacheEntry> last_quote;
  // Beside the last quote: which venue's price it is (Korean quotes) and,
  // with an NXT price, the KRX close when the answer carried one.
  Venue venue = Venue::kNone;
  std::optional<std::int64_t> krx_close{};
  bool krx_close_pending = false;  // FetchReport::krx_close_pending of the last quote
  bool nxt_traded = false;         // FetchReport::nxt_traded of the last quote
  // The session the last quote's price is from (FetchReport::session).
  SessionState session = SessionState::kRegular;
  // Not stored: filled in by AppCore::fetch_status from the item's source
  // as it is now.
  std::optional<RestNotice> rest;  // the source rests: the item is not fetched
  int interval_floor_s = 0;        // the source asks to be polled no more often
  bool operator==(const FetchStatus&) const = default;
};

// What the two sources allow now: the Korean one (every market but "US")
// and the US one.
struct SourceAccess {
  SourceGate::Access kr = SourceGate::Access::kOpen;
  SourceGate::Access us = SourceGate::Access::kOpen;
  bool any_rest() const { return kr != SourceGate::Access::kOpen || us != SourceGate::Access::kOpen; }
};

// The change percentage: (price - prev) / prev * 100 when both are
// non-zero, else 0.
double change_pct(double price, double prev_close);

// The US market at `t` for the US source (core/calendar.h): its pre-market
// and after-hours count only when `extended` (the setting "시간외 시세 표시")
// is on, else they are closed hours as far as a request goes.
UsMoment us_moment_at(Instant t, bool extended);

using Provider = std::variant<QuoteProviderKR*, QuoteProviderUS*>;
// Hands a notification to a channel that shows it (the desktop's
// notification service, the tray icon's balloon): false when none took it.
using NotifyFn = std::function<bool(const std::string& title, const std::string& msg)>;

class AppCore {
 public:
  static constexpr int MIN_REFRESH_KR_OPEN = 10;
  static constexpr int MIN_REFRESH_KR_CLOSE = 20;
  static constexpr int MIN_REFRESH_US_OPEN = 10;
  static constexpr int MIN_REFRESH_US_CLOSE = 60;
  static constexpr double TICK_SEC = 1.0;
  static constexpr int POOL_WORKERS = 6;

  // Constructor steps up to the start-up save: `cfg` as loaded, the two
  // sources, cache/locks/queue/pool, a loading entry for every item and a
  // name resolution for every item without a name, then save_config (which
  // may throw; nothing is started that would outlive a failed start).
  // `clock` (tests) replaces the clock of the sources' rests, which is
  // otherwise the monotonic one of `clocks`.
  explicit AppCore(AppConfig loaded, SteadyClock clock = {});
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  Provider get_provider(const std::string& market);
  static const char* provider_name(Provider p);
  // Asks `p` for a quote; a Korean source gets `now`, a US one ignores it.
  // `report`, when given, learns which address answered or why it failed.
  static std::optional<QuoteTriple> fetch(Provider p, const std::string& code, std::optional<WallTime> now,
                                          FetchReport* report = nullptr);

  // Watch-list access across threads.
  std::vector<WatchItem> enabled_snapshot();
  double threshold();
  // AppConfig::show_extended_hours ("시간외 시세 표시"), from any thread.
  bool extended_hours_shown() const { return show_extended_hours.load(); }
  // UI thread: the setting "시간외 시세 표시", in cfg and in the copy the
  // US source reads from the pool's threads.
  void set_show_extended_hours(bool on);
  // AppConfig::hide_names ("종목명 숨기기"), from any thread (the
  // notifications name items by it).
  bool names_hidden() const { return hide_names.load(); }
  // UI thread: the setting "종목명 숨기기", in cfg and in the copy the
  // notifications read from the pool's threads.
  void set_hide_names(bool on);
  // UI thread: changes cfg under cfg_lock.
  template <typename F>
  void edit_config(F&& change) {
    std::lock_guard lock(cfg_lock);
    change(cfg);
  }

  // Cache access.
  void store(const WatchKey& key, CacheEntry e);
  // Erases the entry and the item's fetch status.
  void erase(const WatchKey& key);
  std::optional<CacheEntry> entry(const WatchKey& key);
  // Stores a completed refresh's entry ("ok" or "error", stamped on the
  // monotonic clock) and updates the item's fetch status with `report` and
  // the wall clock's time, in one step under cache_lock.
  void store_completed(const WatchKey& key, CacheEntry e, const FetchReport& report);
  // The item's fetch status; none before its first completed refresh,
  // unless its source rests.
  std::optional<FetchStatus> fetch_status(const WatchKey& key);
  // The quote the item's row shows, `status` being its fetch_status: the
  // cache's, or without a price there (a refresh in flight, a failed one)
  // the last quote kept beside the status, so a row built again still has
  // it. None before a first quote.
  std::optional<CacheEntry> shown_entry(const WatchKey& key, const std::optional<FetchStatus>& status);

  // What the source serving `market` allows now, and its rest as the user
  // is told of it (none while it is open). Take no other lock while
  // calling these: the sources guard their rests with locks of their own.
  SourceGate::Access access_for(const std::string& market);
  std::optional<RestNotice> rest_notice(const std::string& market);
  // The shortest interval, in seconds, at which the source serving
  // `market` asks to be polled (the Korean JSON's pollingInterval while it
  // serves); 0: no floor.
  int interval_floor(const std::string& market);
  // The day the item's hover shows now (shown_trading_day on the wall
  // clock: today's once its market's first session began, else the last
  // trading session's) with a copy of its points, from this run's series or
  // those the start read; its axis by the extended-hours setting. UI
  // thread (it reads cfg).
  ShownDay day_series_today(const WatchKey& key);
  // Takes the watch list's items' series from the day file (start-up),
  // whatever their day, and leaves the file as it is. Never throws.
  void load_day_series();
  // Writes the day file when a point has come since the last write (UI
  // thread: every minute and at quit). Never throws; a failure is logged
  // once until a write succeeds again.
  void save_day_series();

  // Background operations.
  void _worker_loop();
  // One tick of the scheduler (the loop's body, without its sleep): picks
  // at most one item and submits its single refresh. False when no item
  // is enabled. Called by the scheduler thread alone (tests: instead of it).
  bool scheduler_tick();
  void _refresh_one(const WatchItem& w);
  void _refresh_all();
  void _maybe_notify(const WatchItem& w, double price, double pct);
  // Shows a notification through `notify`; false when no channel took it
  // (or there is no facility). The first notification of a stretch that
  // none takes is logged, and the first taken after it. Any thread.
  bool send_notification(const std::string& title, const std::string& msg);
  // The price-target check after a fresh quote of `fetched_as`, the copy
  // of the item the refresh took before fetching: a target the quote
  // reaches raises one notification and posts TARGET_REACHED.
  void _check_targets(const WatchItem& fetched_as, double price);
  // The UI thread's side of TARGET_REACHED: marks the target of `key`
  // (above or below) reached, unless it was set anew or cleared since that
  // setting (`serial`) fired. True when the list changed and wants saving.
  bool mark_target_reached(const WatchKey& key, bool above, std::uint64_t serial);
  // Drops the remembered alert bucket of `key` (alerts switched on again).
  void forget_alert(const WatchKey& key);
  // `w` as the watch list holds it now (the first item with its key), or
  // `w` itself when the list no longer has it.
  WatchItem current_item(const WatchItem& w);
  void _async_resolve_name(const std::string& market, const std::string& code);

  // Starts the scheduler thread. The program never waits for it (it ends
  // the process at quit); the destructor, which only tests run, stops and
  // joins it.
  void start_worker();
  // Submits a full refresh to the pool.
  void submit_refresh_all();

  AppConfig cfg;
  std::mutex cfg_lock;
  QuoteProviderKR provider_kr;
  QuoteProviderUS provider_us;
  std::map<WatchKey, CacheEntry> cache;
  std::map<WatchKey, FetchStatus> fetch_statuses;  // under cache_lock
  std::mutex cache_lock;
  // Under cache_lock. The scheduler skips an item counted here, so a fetch
  // that hangs occupies one worker and not every tick.
  InFlight in_flight;
  std::mutex refresh_lock;
  CommandQueue tk_queue;
  std::atomic<bool> running{true};
  std::map<WatchKey, long long> last_bucket;
  // Targets that fired in this run: (key, above, serial).
  std::set<std::tuple<WatchKey, bool, std::uint64_t>> reached_targets;
  std::mutex alert_lock;
  // The notification facility (platform/notify.h); empty: none.
  NotifyFn notify;
  // Notifications are finding no channel (logged once until one does).
  std::atomic<bool> notifications_failing{false};
  // cfg.show_extended_hours for the pool's threads (set_show_extended_hours).
  std::atomic<bool> show_extended_hours{true};
  // cfg.hide_names for the pool's threads (set_hide_names).
  std::atomic<bool> hide_names{false};
  // The Korean ticker list that name resolution and the name search read;
  // the program's is tickers::default_directory(), tests may point it at
  // another file.
  tickers::Directory* kr_tickers;
  // Persists cfg; the program's is save_config, tests may replace it.
  std::function<void(const AppConfig&)> save = [](const AppConfig& c) { save_config(c); };
  // The clock of the sources' rests: clocks.monotonic, read at each call,
  // unless the constructor was handed another.
  const SteadyClock steady;
  // The clocks the scheduler, the jobs and the windows read: stamps, due
  // times and ages on the monotonic one, market hours and the times shown
  // on the wall clock. Tests replace them before anything runs.
  Clocks clocks;
  // Each item's points of its latest day in this run (see day_series.h),
  // timed by clocks.wall; under cache_lock.
  DayBook day_series;

  // Last: its workers run jobs that use the members above, so it is
  // destroyed (and joined) first.
  Executor executor{POOL_WORKERS};

 private:
  // Stores a refresh's outcome ("ok" or "error", stamped now) and runs the
  // alert check after an "ok"; no lock is held across the check. An item
  // no longer in the watch list gets neither: it was removed while its
  // fetch ran. A fetch that sent nothing because its source rests puts
  // `before` (the entry the refresh replaced with a loading one) back
  // instead.
  void store_outcome(const WatchItem& w, const std::optional<QuoteTriple>& q, const FetchReport& report,
                     const std::optional<CacheEntry>& before);
  // Counts `key` in flight until the returned mark is dropped; the caller
  // holds cache_lock, and must not drop the mark while holding it.
  std::shared_ptr<void> mark_in_flight_locked(const WatchKey& key);
  // What both sources allow now (no lock held).
  SourceAccess source_access();
  // The scheduler's sleep; ends early when the destructor clears `running`.
  void pause_worker(double seconds);
  // Adds a stored quote to its item's day, when it makes a point.
  void note_day_point(const WatchKey& key, const CacheEntry& e, const FetchReport& report);

  // The scheduler thread's own.
  std::size_t picks_ = 0;  // picks since the heap was last handed back
  bool rested_ = false;    // a source rested at the last tick

  // The day file's series as the start read them, whatever their day,
  // until a point of an item's stored day takes its series up (under
  // cache_lock). The saves write them beside today's (day_file_book).
  DayBook day_stored_;
  std::uint64_t day_changes_ = 0;  // points added, under cache_lock
  std::uint64_t day_saved_ = 0;    // day_changes_ at the last write (UI thread)
  bool day_save_failing_ = false;  // UI thread
  std::mutex worker_sleep_mutex_;
  std::condition_variable worker_wake_;
  std::optional<std::thread> worker_;
};

}  // namespace quotray
