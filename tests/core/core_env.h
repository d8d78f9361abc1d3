#pragma once
// An AppCore on a data folder of its own (config.json, app.log), for the
// tests of the refresh engine.
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/log.h"
#include "core/app_core.h"
#include "temp_dir.h"

namespace quotray::test {

class CoreEnv {
 public:
  // Sources aimed at nothing unless the test points them at its server.
  CoreEnv() {
    setup_environment(data_paths_in(dir.path()));
    keep_sources_local(dir.path());
  }
  ~CoreEnv() {
    core.reset();  // joins the pool before the log closes
    log::close();
  }
  // Items with names, so no name resolutions start unless a test wants them.
  // `clock`: the steady clock of the sources' rests.
  AppCore& make(std::vector<WatchItem> items, double threshold = 1.5, SteadyClock clock = {}) {
    AppConfig cfg;
    cfg.watchlist = std::move(items);
    cfg.notify_threshold_pct = threshold;
    core = std::make_unique<AppCore>(std::move(cfg), std::move(clock));
    return *core;
  }
  std::string log_text() const { return read_file(dir.path() / "app.log"); }
  // Words of the commands waiting in tk_queue, taken out.
  std::vector<UiCommand> drain() {
    std::vector<UiCommand> out;
    while (auto c = core->tk_queue.try_take()) out.push_back(std::move(*c));
    return out;
  }

  TempDir dir;
  std::unique_ptr<AppCore> core;
};

}  // namespace quotray::test
