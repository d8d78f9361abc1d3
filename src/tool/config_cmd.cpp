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
// dollars).
void print_targets(const AppConfig& cfg) {
  for (const auto& w : cfg.watchlist) {
    for (const TargetSide side : {TargetSide::kAbove, TargetSide::kBelow}) {
      const auto& t = target_of(w, side);
      if (!t) continue;
      std::printf(priced_in_cents(w.market) ? "target %s %s %s %.2f%s\n" : "target %s %s %s %.0f%s\n",
                  w.market.c_str(), w.code.c_str(), side == TargetSide::kAbove ? "above" : "below", t->price,
                  t->reached ? " reached" : "");
    }
  }
}

// "alias KR 005930 내 주식" per alias read, then "hide_names true" when
// names are hidden; as the file, silent about what is as by default.
void print_names(const AppConfig& cfg) {
  for (const auto& w : cfg.watchlist)
    if (!w.alias.empty()) std::printf("alias %s %s %s\n", w.market.c_str(), w.code.c_str(), w.alias.c_str());
  if (cfg.hide_names) std::printf("hide_names true\n");
}

// On standard error, each value that was read as the default and is gone
// from the file now.
void print_ignored(const std::vector<std::string>& ignored) {
  for (const auto& note : ignored) {
    const char* what = note.rfind("toggle_hotkey: ", 0) == 0        ? "not a key combination"
                       : note.find(" target_") != std::string::npos ? "not a price target"
                                                                    : "not a valid value";
    std::fprintf(stderr, "quotray-tool: %s, ignored: %s\n", what, note.c_str());
  }
}

// The look as read, one line per setting that is not the default:
// "font_scale 1.25" (after bringing it within its bounds), "color_scheme us".
void print_look(const AppConfig& cfg) {
  if (cfg.font_scale != 1.0) std::printf("font_scale %s\n", ordered_json(cfg.font_scale).dump().c_str());
  if (cfg.color_scheme != ColorScheme::kKr)
    std::printf("color_scheme %s\n", color_scheme_name(cfg.color_scheme));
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
    print_targets(cfg);
    print_names(cfg);
    print_look(cfg);
    // The window's global key as read.
    if (!cfg.toggle_hotkey.empty()) std::printf("toggle_hotkey %s\n", cfg.toggle_hotkey.c_str());
    print_ignored(ignored);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace quotray::tool
