// The controller's side of the day's points: each stored quote becomes a
// point, and the day file is read at the start and written each minute.
#include <algorithm>

#include "base/log.h"
#include "core/app_core.h"

namespace quotray {

void AppCore::note_day_point(const WatchKey& key, const CacheEntry& e, const FetchReport& report) {
  if (!e.price) return;
  // The zone lookup before the lock.
  const auto point =
      day_quote(key.first, clocks.wall(), *e.price, e.prev_close.value_or(0.0), report.venue == Venue::kNxt);
  if (!point) return;
  std::lock_guard lock(cache_lock);
  const auto [it, added] = day_series.try_emplace(key);
  if (add_day_point(it->second, *point)) ++day_changes_;
}

std::optional<DaySeries> AppCore::day_series_today(const WatchKey& key) {
  const auto today = market_day(key.first, clocks.wall());
  if (!today) return std::nullopt;
  std::lock_guard lock(cache_lock);
  const auto it = day_series.find(key);
  if (it == day_series.end() || it->second.day != *today) return std::nullopt;
  return it->second;
}

void AppCore::load_day_series() {
  const auto path = day_file_path();
  if (path.empty()) return;
  DayBook book = load_day_file(path, clocks.wall());
  {
    // Only the items of the list: one removed while the program was not
    // running has no line to keep.
    std::lock_guard lock(cfg_lock);
    std::erase_if(book, [this](const auto& kv) {
      return std::none_of(cfg.watchlist.begin(), cfg.watchlist.end(),
                          [&](const WatchItem& w) { return watch_key(w) == kv.first; });
    });
  }
  std::lock_guard lock(cache_lock);
  for (auto& [key, s] : book) day_series.insert_or_assign(key, std::move(s));
  day_saved_ = day_changes_;
}

void AppCore::save_day_series() {
  const auto path = day_file_path();
  if (path.empty()) return;
  const Instant now = clocks.wall();
  DayBook book;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(cache_lock);
    if (day_changes_ == day_saved_) return;
    changes = day_changes_;
    book = day_series;
  }
  try {
    save_day_file(today_only(std::move(book), now), path);
    day_saved_ = changes;
    day_save_failing_ = false;
  } catch (const std::exception& e) {
    // Tried again each minute; one record until it works again.
    if (!day_save_failing_) log::failure("day series: save failed", e);
    day_save_failing_ = true;
  }
}

}  // namespace quotray
