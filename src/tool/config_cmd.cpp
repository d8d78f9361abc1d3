#include <cstdio>

#include "app/config.h"
#include "app/environment.h"
#include "tool/tool.h"

namespace quotray::tool {

bool prepare_environment() {
  try {
    setup_environment();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return false;
  }
}

int cmd_config(const Args& args) {
  if (!args.empty()) {
    static const Subcommand self{"config", "", "", nullptr};
    return usage_error(self);
  }
  if (!prepare_environment()) return 1;
  try {
    AppConfig cfg = load_config();
    save_config(cfg);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace quotray::tool
