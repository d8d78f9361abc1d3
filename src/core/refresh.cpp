// The quote refresh: the scheduler thread's ticks, the single refresh it
// starts and the full refresh that fetches every enabled item at once.
#include "core/refresh.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "base/log.h"
#include "base/memory.h"
#include "core/market.h"

namespace quotray {

MarketsOpen markets_open(Instant utc_now) {
  return MarketsOpen{is_market_open("KR", utc_now), is_market_open("US", utc_now)};
}

int refresh_interval(std::string_view market, MarketsOpen open) {
  if (market == "KR") return open.kr ? AppCore::MIN_REFRESH_KR_OPEN : AppCore::MIN_REFRESH_KR_CLOSE;
  return open.us ? AppCore::MIN_REFRESH_US_OPEN : AppCore::MIN_REFRESH_US_CLOSE;
}

std::optional<std::size_t> choose_candidate(const std::vector<WatchItem>& snapshot,
                                            const std::map<WatchKey, CacheEntry>& cache, double now,
                                            MarketsOpen open, const InFlight& busy) {
  std::optional<std::size_t> best;
  double best_stamp = 0;
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const WatchKey key = watch_key(snapshot[i]);
    if (busy.contains(key)) continue;
    const auto it = cache.find(key);
    // Never refreshed, or a refresh in flight: nothing is older than that.
    if (it == cache.end() || !it->second.rev) return i;
    const double stamp = *it->second.rev;
    if (now < stamp + refresh_interval(snapshot[i].market, open)) continue;
    if (!best || stamp < best_stamp) {
      best = i;
      best_stamp = stamp;
    }
  }
  return best;
}

double expected_refresh_gap(std::string_view market, MarketsOpen open, std::size_t enabled) {
  constexpr double kMeanTick = AppCore::TICK_SEC + (kJitterLow + kJitterHigh) / 2;
  return std::max(static_cast<double>(refresh_interval(market, open)),
                  static_cast<double>(enabled) * kMeanTick);
}

double tick_pause(double jitter) { return std::max(0.1, AppCore::TICK_SEC + jitter); }

void AppCore::_worker_loop() {
  log::info("WORKER: advanced scheduler started");
  std::mt19937_64 rng{std::random_device{}()};
  std::uniform_real_distribution<double> jitter(kJitterLow, kJitterHigh);
  while (running) pause_worker(run_tick() ? tick_pause(jitter(rng)) : TICK_SEC);
}

bool AppCore::run_tick() {
  const auto snapshot = enabled_snapshot();
  if (snapshot.empty()) return false;
  // Due times on the monotonic clock: setting the wall clock back must not
  // hold every item back, nor setting it forward make them all due at once.
  const double now = clocks.monotonic();
  // Both answers are taken before the walk: they depend on the instant
  // alone, and cache_lock is then held for the map lookups only.
  const MarketsOpen open = markets_open(clocks.wall());
  std::optional<std::size_t> pick;
  std::shared_ptr<void> mark;
  {
    std::lock_guard lock(cache_lock);
    pick = choose_candidate(snapshot, cache, now, open, in_flight);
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
  return true;
}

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

std::optional<WallTime> quote_time_for(const WatchItem& w) {
  if (w.market == "KR") return korea_wall_now();
  return std::nullopt;
}

void AppCore::store_outcome(const WatchItem& w, const std::optional<QuoteTriple>& q,
                            const FetchReport& report) {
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
    const double stamp = clocks.monotonic();
    store_completed(watch_key(w), q ? CacheEntry::ok(*q, stamp) : CacheEntry::error(stamp), report);
  }
  // Alerts may have been switched, or the item renamed, since the refresh
  // took its copy: the check goes by the list as it is now.
  if (q) _maybe_notify(*listed, q->price, change_pct(q->price, q->prev_close));
}

void AppCore::_refresh_one(const WatchItem& w) {
  const auto t = quote_time_for(w);
  store(watch_key(w), CacheEntry::loading());
  FetchReport report;
  const auto q = fetch(get_provider(w.market), w.code, t, &report);
  store_outcome(w, q, report);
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

  const auto snapshot = enabled_snapshot();
  if (snapshot.empty()) return;
  // Each item counts as in flight until its outcome is stored.
  std::vector<std::shared_ptr<void>> marks;
  marks.reserve(snapshot.size());
  {
    std::lock_guard lock(cache_lock);
    for (const auto& w : snapshot) {
      cache[watch_key(w)] = CacheEntry::loading();
      marks.push_back(mark_in_flight_locked(watch_key(w)));
    }
  }

  auto results = std::make_shared<FetchResults>();
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const WatchItem& w = snapshot[i];
    const Provider p = get_provider(w.market);
    auto ticket = std::make_shared<FetchTicket>(results, i);
    executor.submit([p, code = w.code, t = quote_time_for(w), ticket] {
      FetchReport report;
      auto q = fetch(p, code, t, &report);
      ticket->deliver(q, report);
    });
    log::info("REFRESH " + w.market + " " + w.code + " provider=" + provider_name(p));
  }
  for (std::size_t n = 0; n < snapshot.size(); ++n) {
    const FetchDone done = results->take();
    store_outcome(snapshot[done.index], done.quote, done.report);
    marks[done.index].reset();
  }
  release_free_heap();  // the burst of pages is parsed and freed
  tk_queue.post(cmd::REFRESH_MENU);
}

}  // namespace quotray
