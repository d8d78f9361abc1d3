#pragma once
// Desktop notifications: the facility behind AppCore::notify, one file per
// platform side (notify_dbus.cpp, notify_win.cpp).

#include "core/app_core.h"

namespace quotray {

// The notification facility. `tray_balloon` is the tray icon's balloon,
// which only the UI layer can show: safe to call from pool threads (it
// hands the work to the UI thread), false when the icon cannot show one.
//
// On Linux: the desktop notification service (org.freedesktop.Notifications)
// on the session bus, looked for whenever a notification is due, so that
// one that comes up after Quotray (a login where autostart wins the race,
// a restarted daemon) is found; a watch on the bus keeps track of a running
// one, which then costs no round trip. One that is not running but that the
// bus starts on demand also serves. Without a service, `tray_balloon`. On
// Windows `tray_balloon` alone.
//
// Call on the thread running the Qt event loop (the watch needs it), after
// the Q(Core)Application exists. The result is never empty, unless there
// is no facility at all (Windows without `tray_balloon`).
NotifyFn choose_notifier(NotifyFn tray_balloon = {});

}  // namespace quotray
