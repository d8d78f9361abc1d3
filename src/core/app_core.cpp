#include "core/app_core.h"

#include <algorithm>
#include <chrono>

#include "core/calendar.h"
#include "tickers/loader.h"

namespace quotray {

double change_pct(double price, double prev_close) {
  if (price != 0 && prev_close != 0) return (price - prev_close) / prev_close * 100.0;
  return 0.0;
}

namespace {
// The sources' rests run on the clock the schedule and the ages run on, so
// a suspend counts toward a rest as it does toward a due time (and a test
// that moves clocks.monotonic moves both).
SteadyClock rest_clock(SteadyClock given, const Clocks& clocks) {
  if (given) return given;
  return [&clocks] { return MonotonicClock::from_seconds(clocks.monotonic()); };
}
}  // namespace

UsMoment us_moment_at(Instant t, bool extended) {
  const SessionNow s = market_calendar()->session_at("US", t);
  UsMoment m{s.state, s.start, s.end, t};
  if (!extended && (m.state == SessionState::kPre || m.state == SessionState::kPost))
    m.state = SessionState::kClosed;
  return m;
}

AppCore::AppCore(AppConfig loaded, SteadyClock clock)
    : cfg(std::move(loaded)),
      provider_kr(load_endpoints(), rest_clock(clock, clocks)),
      // The wall clock and the setting are read at each request, on the
      // pool's threads: clocks is set before anything runs.
      provider_us(load_endpoints(), rest_clock(clock, clocks),
                  [this] { return us_moment_at(clocks.wall(), show_extended_hours.load()); }),
      kr_tickers(&tickers::default_directory()),
      steady(rest_clock(std::move(clock), clocks)) {
  // Which price a Korean row shows depends on the trading day.
  provider_kr.set_trading_days(kr_trading_days());
  show_extended_hours = cfg.show_extended_hours;
  hide_names = cfg.hide_names;
  // Every item, enabled or not, starts with a loading entry; items without
  // a name get one looked up in the background.
  for (const auto& w : cfg.watchlist) {
    {
      std::lock_guard lock(cache_lock);
      cache[watch_key(w)] = CacheEntry::loading();
    }
    if (w.name.empty()) _async_resolve_name(w.market, w.code);
  }
  // Written at every start, so the file always holds the normalised form.
  save(cfg);
}

AppCore::~AppCore() {
  {
    // Under the sleep's mutex, so the scheduler cannot miss the wake-up.
    std::lock_guard lock(worker_sleep_mutex_);
    running = false;
  }
  worker_wake_.notify_all();
  executor.shutdown();
  if (worker_ && worker_->joinable()) worker_->join();
}

Provider AppCore::get_provider(const std::string& market) {
  if (market == "US") return &provider_us;
  return &provider_kr;
}

const char* AppCore::provider_name(Provider p) {
  return std::holds_alternative<QuoteProviderUS*>(p) ? QuoteProviderUS::kClassName
                                                     : QuoteProviderKR::kClassName;
}

std::optional<QuoteTriple> AppCore::fetch(Provider p, const std::string& code, std::optional<WallTime> now,
                                          FetchReport* report) {
  try {
    if (auto* us = std::get_if<QuoteProviderUS*>(&p)) return (*us)->get_quote(code, now, report);
    auto q = std::get<QuoteProviderKR*>(p)->get_quote(code, now, report);
    if (!q) return std::nullopt;
    if (report) {
      report->venue = q->venue;
      report->krx_close = q->krx_close;
      report->krx_close_pending = q->krx_close_pending;
      report->nxt_traded = q->nxt_traded;
    }
    return q->triple();
  } catch (...) {
    // A failure that escapes a source counts as no quote.
    report_current_failure(report);
    return std::nullopt;
  }
}

std::vector<WatchItem> AppCore::enabled_snapshot() {
  std::lock_guard lock(cfg_lock);
  std::vector<WatchItem> out;
  for (const auto& w : cfg.watchlist)
    if (w.enabled) out.push_back(w);
  return out;
}

WatchItem AppCore::current_item(const WatchItem& w) {
  std::lock_guard lock(cfg_lock);
  for (const auto& item : cfg.watchlist)
    if (item.market == w.market && item.code == w.code) return item;
  return w;
}

void AppCore::set_show_extended_hours(bool on) {
  edit_config([on](AppConfig& c) { c.show_extended_hours = on; });
  show_extended_hours = on;
}

void AppCore::set_hide_names(bool on) {
  edit_config([on](AppConfig& c) { c.hide_names = on; });
  hide_names = on;
}

double AppCore::threshold() {
  std::lock_guard lock(cfg_lock);
  return cfg.notify_threshold_pct;
}

void AppCore::store(const WatchKey& key, CacheEntry e) {
  std::lock_guard lock(cache_lock);
  cache[key] = std::move(e);
}

void AppCore::erase(const WatchKey& key) {
  std::lock_guard lock(cache_lock);
  cache.erase(key);
  fetch_statuses.erase(key);
  day_series.erase(key);
  day_stored_.erase(key);
}

void AppCore::store_completed(const WatchKey& key, CacheEntry e, const FetchReport& report) {
  const double wall = epoch_seconds(clocks.wall());
  note_day_point(key, e, report);
  std::lock_guard lock(cache_lock);
  FetchStatus& st = fetch_statuses[key];
  if (e.price) {
    st.failed = false;
    st.last_good = e.rev;
    st.last_good_wall = wall;
    st.last_quote = e;
    st.route = report.route;
    st.venue = report.venue;
    st.krx_close = report.krx_close;
    st.krx_close_pending = report.krx_close_pending;
    st.session = report.session;
    st.nxt_traded = report.nxt_traded;
    st.failure = {};
  } else {
    st.failed = true;
    st.failure = report;
  }
  cache[key] = std::move(e);
}

std::optional<FetchStatus> AppCore::fetch_status(const WatchKey& key) {
  // Read first: the sources' locks are never taken under cache_lock.
  const auto rest = rest_notice(key.first);
  const int floor = interval_floor(key.first);
  std::optional<FetchStatus> out;
  {
    std::lock_guard lock(cache_lock);
    if (auto it = fetch_statuses.find(key); it != fetch_statuses.end()) out = it->second;
  }
  if (rest && !out) out.emplace();
  if (!out) return std::nullopt;
  out->rest = rest;
  out->interval_floor_s = floor;
  return out;
}

SourceGate::Access AppCore::access_for(const std::string& market) {
  return market == "US" ? provider_us.access() : provider_kr.access();
}

std::optional<RestNotice> AppCore::rest_notice(const std::string& market) {
  const auto r = market == "US" ? provider_us.rest() : provider_kr.rest();
  if (!r) return std::nullopt;
  const double left = std::chrono::duration<double>(r->until - steady()).count();
  return RestNotice{r->route, r->http_status, epoch_seconds(clocks.wall()) + std::max(0.0, left), r->probing};
}

int AppCore::interval_floor(const std::string& market) {
  if (market == "US" || !provider_kr.on_fallback()) return 0;
  const auto ms = provider_kr.polling_interval();
  return ms ? static_cast<int>(std::chrono::ceil<std::chrono::seconds>(*ms).count()) : 0;
}

std::optional<CacheEntry> AppCore::entry(const WatchKey& key) {
  std::lock_guard lock(cache_lock);
  auto it = cache.find(key);
  if (it == cache.end()) return std::nullopt;
  return it->second;
}

std::optional<CacheEntry> AppCore::shown_entry(const WatchKey& key,
                                               const std::optional<FetchStatus>& status) {
  auto e = entry(key);
  if ((!e || !e->price) && status && status->last_quote) e = status->last_quote;
  return e;
}

void AppCore::start_worker() {
  if (!worker_) worker_.emplace([this] { _worker_loop(); });
}

void AppCore::submit_refresh_all() {
  executor.submit([this] { _refresh_all(); });
}

}  // namespace quotray
