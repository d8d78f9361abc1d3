#pragma once
// Desktop notifications: the facility behind AppCore::notify, one file per
// platform side (notify_dbus.cpp, notify_win.cpp).

#include "core/app_core.h"

namespace quotray {

// The notification facility, looked for once at start-up. On Linux: the
// desktop notification service (org.freedesktop.Notifications) on the
// session bus, when the bus has it (running or activatable). On Windows the
// tray icon's balloon, which only the UI layer can show: it passes its own
// notifier as `tray_notifier`, which must be safe to call from pool threads
// (marshal to the UI thread). Elsewhere `tray_notifier` is ignored.
// Empty result: no facility, and AppCore::notify does nothing.
// Call after the Q(Core)Application exists.
NotifyFn choose_notifier(const NotifyFn& tray_notifier = {});

}  // namespace quotray
