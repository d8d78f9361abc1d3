// The quote refresh: the scheduler thread's ticks, the single refresh it
// starts and the full refresh that fetches every enabled item at once.
#include "core/refresh.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "base/log.h"
#include "base/memory.h"

namespace quotray {

const SessionNow& MarketSessions::of(std::string_view market) const {
  return clock_market(market) == "KR" ? kr : us;
}

MarketSessions market_sessions(Instant utc_now, bool us_extended) {
  const auto calendar = market_calendar();
  return MarketSessions{calendar->session_at("KR", utc_now), calendar->session_at("US", utc_now),
                        us_extended};
}

bool trades_on_nxt(const FetchStatus* status) {
  return status && status->last_good && (status->venue == Venue::kNxt || status->nxt_traded);
}

bool extended_sessions_count(std::string_view market, const FetchStatus* status, const MarketSessions& s) {
  if (market == "KR") return trades_on_nxt(status);
  // Extended-hours prices come from the US source alone.
  return market == "US" && s.us_extended;
}

bool price_moves(std::string_view market, const FetchStatus* status, const MarketSessions& s) {
  switch (s.of(market).state) {
    case SessionState::kRegular:
      return true;
    case SessionState::kPre:
    case SessionState::kPost:
      return extended_sessions_count(market, status, s);
    case SessionState::kClosed:
    case SessionState::kHoliday:
      break;
  }
  return false;
}

int refresh_interval(std::string_view market, bool moving) {
  if (market == "KR") return moving ? AppCore::MIN_REFRESH_KR_OPEN : AppCore::MIN_REFRESH_KR_CLOSE;
  return moving ? AppCore::MIN_REFRESH_US_OPEN : AppCore::MIN_REFRESH_US_CLOSE;
}

std::optional<std::size_t> choose_candidate(const std::vector<WatchItem>& snapshot,
                                            const std::map<WatchKey, CacheEntry>& cache,
                                            const std::map<WatchKey, FetchStatus>& statuses, double now,
                                            const MarketSessions& sessions, const InFlight& busy,
                                            int korean_floor_s) {
  std::optional<std::size_t> best;
  double best_stamp = 0;
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const WatchKey key = watch_key(snapshot[i]);
    if (busy.contains(key)) continue;
    const auto it = cache.find(key);
    // Never refreshed, or a refresh in flight: nothing is older than that.
    if (it == cache.end() || !it->second.rev) return i;
    const double stamp = *it->second.rev;
    const auto st = statuses.find(key);
    const FetchStatus* status = st == statuses.end() ? nullptr : &st->second;
    int interval = refresh_interval(snapshot[i].market, price_moves(snapshot[i].market, status, sessions));
    if (snapshot[i].market != "US") interval = std::max(interval, korean_floor_s);
    if (now < stamp + interval) continue;
    if (!best || stamp < best_stamp) {
      best = i;
      best_stamp = stamp;
    }
  }
  return best;
}

double expected_refresh_gap(std::string_view market, bool moving, std::size_t enabled) {
  constexpr double kMeanTick = AppCore::TICK_SEC + (kJitterLow + kJitterHigh) / 2;
  return std::max(static_cast<double>(refresh_interval(market, moving)),
                  static_cast<double>(enabled) * kMeanTick);
}

double tick_pause(double jitter) { return std::max(0.1, AppCore::TICK_SEC + jitter); }

std::vector<WatchItem> fetchable_items(const std::vector<WatchItem>& items, SourceAccess access,
                                       const InFlight& busy, ProbePick probe) {
  using Access = SourceGate::Access;
  // Per source (Korean, US): what it allows, once its test request is
  // taken into account.
  auto allowed = [&](bool us) {
    Access a = us ? access.us : access.kr;
    if (a != Access::kProbe) return a;
    for (const auto& w : items)
      if ((w.market == "US") == us && busy.contains(watch_key(w))) return Access::kClosed;
    return a;
  };
  const Access allowed_kr = allowed(false);
  const Access allowed_us = allowed(true);
  bool probe_taken[2] = {false, false};
  std::vector<WatchItem> out;
  out.reserve(items.size());
  for (const auto& w : items) {
    const bool us = w.market == "US";
    const Access a = us ? allowed_us : allowed_kr;
    if (a == Access::kClosed) continue;
    if (a == Access::kProbe && probe == ProbePick::kFirst) {
      if (probe_taken[us]) continue;
      probe_taken[us] = true;
    }
    out.push_back(w);
  }
  return out;
}

void AppCore::_worker_loop() {
  log::info("WORKER: advanced scheduler started");
  std::mt19937_64 rng{std::random_device{}()};
  std::uniform_real_distribution<double> jitter(kJitterLow, kJitterHigh);
  while (running) pause_worker(scheduler_tick() ? tick_pause(jitter(rng)) : TICK_SEC);
}

bool AppCore::scheduler_tick() {
  const auto enabled = enabled_snapshot();
  if (enabled.empty()) return false;
  // Due times on the monotonic clock: setting the wall clock back must not
  // hold every item back, nor setting it forward make them all due at once.
  const double now = clocks.monotonic();
  // The markets' sessions are read before the walk, once for every item:
  // they depend on the instant alone, and cache_lock is then held for the
  // map lookups only. So are the sources' rests, which have locks of their
  // own.
  const MarketSessions sessions = market_sessions(clocks.wall(), extended_hours_shown());
  const SourceAccess access = source_access();
  const int korean_floor = interval_floor("KR");
  std::vector<WatchItem> snapshot;
  std::optional<std::size_t> pick;
  std::shared_ptr<void> mark;
  {
    std::lock_guard lock(cache_lock);
    // A resting source's items are passed over; the others keep their ticks.
    snapshot = fetchable_items(enabled, access, in_flight, ProbePick::kAny);
    pick = choose_candidate(snapshot, cache, fetch_statuses, now, sessions, in_flight, korean_floor);
    if (pick) mark = mark_in_flight_locked(watch_key(snapshot[*pick]));
  }
  if (pick) {
    executor.submit([this, w = snapshot[*pick], mark = std::move(mark)] { _refresh_one(w); });
    // Once per round of the list, hand the pages' freed memory back.
    if (++picks_ >= snapshot.size()) {
      picks_ = 0;
      release_free_heap();
    }
  }
  // The tray title counts down to a resting source's next try, and it is
  // rebuilt at REFRESH_MENU: once a tick while a rest lasts, and once more
  // when it ends.
  if (access.any_rest() || rested_) tk_queue.post(cmd::REFRESH_MENU);
  rested_ = access.any_rest();
  return true;
}

SourceAccess AppCore::source_access() { return SourceAccess{access_for("KR"), access_for("US")}; }

std::shared_ptr<void> AppCore::mark_in_flight_locked(const WatchKey& key) {
  ++in_flight[key];
  return std::shared_ptr<void>(nullptr, [this, key](void*) {
    std::lock_guard lock(cache_lock);
    if (auto it = in_flight.find(key); it != in_flight.end() && --it->second <= 0) in_flight.erase(it);
  });
}

void AppCore::pause_worker(double seconds) {
  std::unique_lock lock(worker_sleep_mutex_);
  worker_wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !running; });
}

std::optional<WallTime> quote_time_for(const WatchItem& w, Instant at) {
  if (w.market == "KR") return wall_time_in(seoul_zone(), at);
  return std::nullopt;
}

std::optional<WallTime> quote_time_for(const WatchItem& w) { return quote_time_for(w, instant_now()); }

void AppCore::store_outcome(const WatchItem& w, const std::optional<QuoteTriple>& q,
                            const FetchReport& report, const std::optional<CacheEntry>& before) {
  std::optional<WatchItem> listed;
  {
    // The test and the store under one hold of cfg_lock: a removal comes
    // wholly before (nothing stored) or after (it erases what was stored).
    std::lock_guard lock(cfg_lock);
    for (const auto& item : cfg.watchlist) {
      if (item.market == w.market && item.code == w.code) {
        listed = item;
        break;
      }
    }
    if (!listed) return;  // removed while its fetch ran: no entry, no alert
    if (report.failure == FetchFailure::kResting) {
      // Turned away without a request: nothing happened to the item.
      store(watch_key(w), before.value_or(CacheEntry::loading()));
      return;
    }
    const double stamp = clocks.monotonic();
    store_completed(watch_key(w), q ? CacheEntry::ok(*q, stamp) : CacheEntry::error(stamp), report);
  }
  // Alerts may have been switched, or the item renamed, since the refresh
  // took its copy: the check goes by the list as it is now.
  if (!q) return;
  _maybe_notify(*listed, q->price, change_pct(q->price, q->prev_close));
  // Targets are judged against the copy the refresh fetched for: a target
  // set since then is newer than this quote.
  _check_targets(w, q->price);
}

void AppCore::_refresh_one(const WatchItem& w) {
  // The wall clock the rest of the refresh reads (tests hand one in).
  const auto t = quote_time_for(w, clocks.wall());
  const auto before = entry(watch_key(w));
  store(watch_key(w), CacheEntry::loading());
  FetchReport report;
  const auto q = fetch(get_provider(w.market), w.code, t, &report);
  store_outcome(w, q, report, before);
  tk_queue.post(cmd::REFRESH_MENU);
}

namespace {

struct FetchDone {
  std::size_t index;
  std::optional<QuoteTriple> quote;
  FetchReport report;
};
using FetchResults = CompletionQueue<FetchDone>;

// One pending fetch of a full refresh. The collector waits for exactly one
// result per fetch, so a fetch that never runs (dropped by the pool's
// shutdown, or refused by it) still reports "no quote" when its job is
// destroyed; otherwise the refresh would wait for ever on a worker.
class FetchTicket {
 public:
  FetchTicket(std::shared_ptr<FetchResults> results, std::size_t index)
      : results_(std::move(results)), index_(index) {}
  ~FetchTicket() {
    if (!delivered_) results_->post({index_, std::nullopt, {QuoteRoute::kNone, FetchFailure::kNoAnswer}});
  }
  FetchTicket(const FetchTicket&) = delete;
  FetchTicket& operator=(const FetchTicket&) = delete;
  void deliver(std::optional<QuoteTriple> q, const FetchReport& report) {
    delivered_ = true;
    results_->post({index_, q, report});
  }

 private:
  std::shared_ptr<FetchResults> results_;
  std::size_t index_;
  bool delivered_ = false;
};

}  // namespace

void AppCore::_refresh_all() {
  std::unique_lock guard(refresh_lock, std::try_to_lock);
  if (!guard.owns_lock()) return;  // one full refresh at a time; this one is dropped

  const auto enabled = enabled_snapshot();
  if (enabled.empty()) return;
  const SourceAccess access = source_access();
  // Each item counts as in flight until its outcome is stored.
  std::vector<WatchItem> snapshot;
  std::vector<std::optional<CacheEntry>> before;
  std::vector<std::shared_ptr<void>> marks;
  {
    std::lock_guard lock(cache_lock);
    // A resting source's items keep what they show; a source whose rest is
    // over gets one test request, not a burst.
    snapshot = fetchable_items(enabled, access, in_flight, ProbePick::kFirst);
    for (const auto& w : snapshot) {
      auto& e = cache[watch_key(w)];
      before.push_back(e.status.empty() ? std::nullopt : std::optional(e));
      e = CacheEntry::loading();
      marks.push_back(mark_in_flight_locked(watch_key(w)));
    }
  }
  if (snapshot.empty()) return;

  auto results = std::make_shared<FetchResults>();
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const WatchItem& w = snapshot[i];
    const Provider p = get_provider(w.market);
    auto ticket = std::make_shared<FetchTicket>(results, i);
    executor.submit([p, code = w.code, t = quote_time_for(w, clocks.wall()), ticket] {
      FetchReport report;
      auto q = fetch(p, code, t, &report);
      ticket->deliver(q, report);
    });
    log::info("REFRESH " + w.market + " " + w.code + " provider=" + provider_name(p));
  }
  for (std::size_t n = 0; n < snapshot.size(); ++n) {
    const FetchDone done = results->take();
    store_outcome(snapshot[done.index], done.quote, done.report, before[done.index]);
    marks[done.index].reset();
  }
  release_free_heap();  // the burst of pages is parsed and freed
  tk_queue.post(cmd::REFRESH_MENU);
}

}  // namespace quotray
