// day: an item's stored points of today, as the program keeps them.
#include <cstdio>
#include <exception>

#include "base/environment.h"
#include "core/day_series.h"
#include "tool/tool.h"

namespace quotray::tool {

int cmd_day(const Args& args) {
  static const Subcommand self{"day", "MARKET CODE", "", nullptr};
  if (args.size() != 2) return usage_error(self);
  // Read only: the data folder is neither made nor locked, and no log is
  // written; the program may be running and writing the file meanwhile
  // (each write replaces it whole).
  const auto path = data_paths_from_env().base_dir / kDayFileName;
  DayBook book;
  try {
    book = read_day_file(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s: %s\n", path_text(path).c_str(), e.what());
    return 1;
  }
  book = today_only(std::move(book), instant_now());
  const auto it = book.find({args[0], args[1]});
  if (it == book.end()) return 0;
  // Times are the market's own: the file keeps them so.
  for (const DayPoint& p : it->second.points)
    std::printf("%s %s\n", day_time_text(p.sec).c_str(), day_price_text(p.price).c_str());
  return 0;
}

}  // namespace quotray::tool
