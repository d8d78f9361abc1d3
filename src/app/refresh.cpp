// Placeholder: the scheduler, the refresh jobs, alerts and name resolution.
#include "app/app_core.h"

namespace quotray {
void AppCore::_worker_loop() {}
void AppCore::_refresh_one(WatchItem) {}
void AppCore::_refresh_all() {}
void AppCore::_maybe_notify(const WatchItem&, double, double) {}
void AppCore::_async_resolve_name(const std::string&, const std::string&) {}
}  // namespace quotray
