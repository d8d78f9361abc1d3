// The controller's side of the day's points: each stored quote becomes a
// point, and the day file is read at the start and written each minute.
// What the file held at the start waits in day_stored_ until a point of
// its day takes it up (a hover looking back at the last trading session
// finds it there); only a save, after points came, rewrites the file.
#include <algorithm>

#include "base/log.h"
#include "core/app_core.h"

namespace quotray {

void AppCore::note_day_point(const WatchKey& key, const CacheEntry& e, const FetchReport& report) {
  if (!e.price) return;
  // The zone and calendar lookups before the lock. Extended-hours prices
  // make points whatever the setting: it decides only what is shown.
  const auto point = day_quote(key.first, clocks.wall(), *e.price, e.prev_close.value_or(0.0),
                               report.venue == Venue::kNxt, report.session);
  if (!point) return;
  std::lock_guard lock(cache_lock);
  auto it = day_series.find(key);
  if (it == day_series.end() || it->second.day != point->day) {
    // The day an earlier run stored goes on where it stopped.
    if (const auto stored = day_stored_.find(key);
        stored != day_stored_.end() && stored->second.day == point->day) {
      it = day_series.insert_or_assign(key, std::move(stored->second)).first;
      day_stored_.erase(stored);
    }
  }
  if (it == day_series.end()) it = day_series.try_emplace(key).first;
  if (add_day_point(it->second, *point)) ++day_changes_;
}

ShownDay AppCore::day_series_today(const WatchKey& key) {
  const Instant now = clocks.wall();
  const auto day = shown_trading_day(key.first, now);
  if (!day) return {};
  const bool today = market_day(key.first, now) == day;
  bool extended = true;
  {
    std::lock_guard lock(cfg_lock);
    extended = cfg.show_extended_hours;
  }
  std::optional<DaySeries> series;
  {
    std::lock_guard lock(cache_lock);
    if (const auto it = day_series.find(key); it != day_series.end() && it->second.day == *day)
      series = it->second;
    else if (const auto st = day_stored_.find(key); st != day_stored_.end() && st->second.day == *day)
      series = st->second;
  }
  return shown_day(key.first, *day, today, extended, std::move(series));
}

void AppCore::load_day_series() {
  const auto path = day_file_path();
  if (path.empty()) return;
  // Kept aside whatever their day: the clock may be wrong now, before it is
  // set. Points of the clock's day take them up, the saves keep the rest.
  DayBook book = load_day_file(path);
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
  day_stored_ = std::move(book);
  day_saved_ = day_changes_;
}

void AppCore::save_day_series() {
  const auto path = day_file_path();
  if (path.empty()) return;
  const Instant now = clocks.wall();
  DayBook book;
  DayBook stored;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(cache_lock);
    if (day_changes_ == day_saved_) return;
    changes = day_changes_;
    book = day_series;
    stored = day_stored_;
  }
  try {
    save_day_file(day_file_book(std::move(book), stored, now), path);
    day_saved_ = changes;
    day_save_failing_ = false;
  } catch (const std::exception& e) {
    // Tried again each minute; one record until it works again.
    if (!day_save_failing_) log::failure("day series: save failed", e);
    day_save_failing_ = true;
  }
}

}  // namespace quotray
