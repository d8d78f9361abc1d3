#pragma once
// Price-change alerts: the alert rule and the texts of a notification. The
// desktop facility that shows them is the platform's (platform/notify.h).

#include <string>

#include "core/app_core.h"

namespace quotray {

inline constexpr const char* ALERT_TITLE = "주가 알림";

// Whether alerts can fire at all with this step: not when it is zero,
// negative or not finite.
bool alerts_on(double threshold);

// The alert bucket of a change: the whole part of |pct| / threshold, with
// |pct| rounded to two decimals as the message shows it; nothing while that
// is below the threshold or alerts are off (a threshold that is zero,
// negative or not finite).
std::optional<long long> alert_bucket(double pct, double threshold);

// "AAPL 1,234.50 (+2.10%)" for "US"; "삼성전자 71,000원 (-1.52%)" for every
// other market code (the price cut to a whole number). The item is named
// by its alias where it has one, by its code while `hide_names` (the
// setting "종목명 숨기기"), else by its name.
std::string alert_message(const WatchItem& w, double price, double pct, bool hide_names = false);

// `value` with a comma between groups of three digits in its whole part:
// whole (fraction cut off) when `decimals` is 0, else rounded to `decimals`.
std::string group_thousands(double value, int decimals);

}  // namespace quotray
