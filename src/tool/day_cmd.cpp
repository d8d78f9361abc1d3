// day: an item's stored points of the day its hover shows, as the program
// keeps them.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/environment.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/day_series.h"
#include "tool/tool.h"

namespace quotray::tool {

int cmd_day(const Args& args) {
  static const Subcommand self{"day", "MARKET CODE [--at TIME]", "", nullptr};
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--at")) return usage_error(self);
  const std::pair<std::string, std::string> key{args[0], args[1]};
  Instant now = instant_now();
  if (args.size() == 4) {
    const auto t = parse_at_instant(args[3], args[0]);
    if (!t) {
      std::fprintf(stderr, "quotray-tool: not an ISO 8601 date and time: %s\n", args[3].c_str());
      return usage_error(self);
    }
    now = *t;
  }
  // Only the program's markets have points: for any other, an empty answer
  // would read as a day without any.
  if (!market_day(key.first, now)) {
    std::fprintf(stderr, "quotray-tool: unknown market '%s' (KR or US)\n", key.first.c_str());
    return usage_error(self);
  }
  // Read only: the data folder is neither made nor locked, and no log is
  // written; the program may be running and writing the files meanwhile
  // (each write replaces its file whole).
  const DataPaths paths = data_paths_from_env();
  AppConfig cfg;
  try {
    // None there: the program starts with the default list.
    cfg = read_config(paths.config_path).value_or(AppConfig::default_config());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s cannot be read: %s\n", path_text(paths.config_path).c_str(),
                 e.what());
    return 1;
  }
  if (std::none_of(cfg.watchlist.begin(), cfg.watchlist.end(),
                   [&](const WatchItem& w) { return w.market == key.first && w.code == key.second; })) {
    std::fprintf(stderr, "quotray-tool: %s %s is not in the watch list\n", key.first.c_str(),
                 key.second.c_str());
    return 1;
  }
  const auto path = paths.base_dir / kDayFileName;
  DayBook book;
  try {
    book = read_day_file(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s: %s\n", path_text(path).c_str(), e.what());
    return 1;
  }
  // The day the hover shows: today's once the market's first session
  // began, else the last trading session's, whose date goes to standard
  // error (standard output stays one point a line).
  load_market_calendar(resource_path(kCalendarFileName), paths.base_dir / kCalendarFileName);
  const auto day = shown_trading_day(key.first, now);
  const auto it = book.find(key);
  if (!day || it == book.end() || it->second.day != *day) return 0;
  if (market_day(key.first, now) != day)
    std::fprintf(stderr, "quotray-tool: the last trading session, %s\n", day_date_text(*day).c_str());
  // Times are the market's own: the file keeps them so.
  for (const DayPoint& p : it->second.points)
    std::printf("%s %s\n", day_time_text(p.sec).c_str(), day_price_text(p.price).c_str());
  return 0;
}

}  // namespace quotray::tool
