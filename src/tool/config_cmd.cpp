#include <cstdio>

#include "base/data_lock.h"
#include "base/environment.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/targets.h"
#include "tool/tool.h"

namespace quotray::tool {

bool prepare_environment() {
  try {
    setup_environment();
    load_market_calendar(resource_path(kCalendarFileName), data_paths().base_dir / kCalendarFileName);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return false;
  }
}

namespace {

// "target KR 005930 above 75000 reached" per target read ("180.25" for
// dollars), and on standard error each value that was not a target and is
// gone from the file now.
void print_targets(const AppConfig& cfg, const std::vector<std::string>& ignored) {
  for (const auto& w : cfg.watchlist) {
    for (const TargetSide side : {TargetSide::kAbove, TargetSide::kBelow}) {
      const auto& t = target_of(w, side);
      if (!t) continue;
      std::printf(priced_in_cents(w.market) ? "target %s %s %s %.2f%s\n" : "target %s %s %s %.0f%s\n",
                  w.market.c_str(), w.code.c_str(), side == TargetSide::kAbove ? "above" : "below", t->price,
                  t->reached ? " reached" : "");
    }
  }
  for (const auto& note : ignored) {
    const bool key = note.rfind("toggle_hotkey: ", 0) == 0;
    std::fprintf(stderr, "quotray-tool: %s, ignored: %s\n",
                 key ? "not a key combination" : "not a price target", note.c_str());
  }
}

}  // namespace

int cmd_config(const Args& args) {
  if (!args.empty()) {
    static const Subcommand self{"config", "", "", nullptr};
    return usage_error(self);
  }
  if (!prepare_environment()) return 1;
  const DataPaths& paths = data_paths();
  // Quotray rewrites config.json from memory at every change: a file
  // normalised under it would be overwritten, and this run's rewrite would
  // undo the program's.
  const DataFolderLock lock = lock_data_folder(paths.base_dir);
  if (lock.held_elsewhere) {
    std::fprintf(stderr, "quotray-tool: Quotray is running for %s; quit it first\n",
                 path_text(paths.base_dir).c_str());
    return 1;
  }
  if (!lock.lock) {
    std::fprintf(stderr, "quotray-tool: cannot lock %s: %s\n", path_text(paths.base_dir).c_str(),
                 lock.failure.c_str());
    return 1;
  }
  try {
    std::optional<LoadFailure> failure;
    std::vector<std::string> ignored;
    AppConfig cfg = load_config(paths.config_path, &failure, &ignored);
    if (failure) {
      std::fprintf(stderr, "quotray-tool: %s cannot be read: %s; kept as %s; defaults written\n",
                   path_text(paths.config_path).c_str(), failure->reason.c_str(),
                   path_text(failure->kept_as).c_str());
      return 1;
    }
    save_config(cfg, paths.config_path);
    print_targets(cfg, ignored);
    // The window's global key as read (a value that is no combination was
    // noted above, and is gone from the file now).
    if (!cfg.toggle_hotkey.empty()) std::printf("toggle_hotkey %s\n", cfg.toggle_hotkey.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace quotray::tool
