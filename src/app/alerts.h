#pragma once
// Price-change alerts: the texts of a notification and the desktop
// notification facility behind AppCore::notify.

#include <string>

#include "app/app_core.h"

namespace quotray {

inline constexpr const char* ALERT_TITLE = "주가 알림";

// The alert bucket of a change: the whole part of |pct| / threshold, with
// |pct| rounded to two decimals as the message shows it; nothing while that
// is below the threshold or alerts are off (a threshold that is zero,
// negative or not finite).
std::optional<long long> alert_bucket(double pct, double threshold);

// "AAPL 1,234.50 (+2.10%)" for "US"; "삼성전자 71,000원 (-1.52%)" for every
// other market code (the price cut to a whole number).
std::string alert_message(const WatchItem& w, double price, double pct);

// `value` with a comma between groups of three digits in its whole part:
// whole (fraction cut off) when `decimals` is 0, else rounded to `decimals`.
std::string group_thousands(double value, int decimals);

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
