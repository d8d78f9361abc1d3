// The alert check and the notifications it raises.
#include "core/alerts.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/log.h"
#include "core/item_names.h"

namespace quotray {

namespace {

// |pct| as the message shows it: rounded to two decimals by the same
// formatting. Beyond 1e15 there are no hundredths left to round.
double shown_size(double pct) {
  const double size = std::fabs(pct);
  if (!(size < 1e15)) return size;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", size);
  return std::strtod(text, nullptr);
}

}  // namespace

bool alerts_on(double threshold) { return std::isfinite(threshold) && threshold > 0; }

std::optional<long long> alert_bucket(double pct, double threshold) {
  // A threshold of zero or below, or not a number, would put every change
  // in a bucket of its own (or divide by zero): alerts are off.
  if (!alerts_on(threshold)) return std::nullopt;
  // The bucket of the change the user reads: a change shown as "+1.50%"
  // reaches a 1.5 threshold even when the raw quotient is 1.4999999.
  const double size = shown_size(pct);
  double steps = size / threshold;
  // Two decimals over a decimal threshold that divide evenly still give a
  // quotient a few units in the last place away from the whole number.
  const double whole = std::round(steps);
  if (std::fabs(steps - whole) <= std::min(1e-9 * whole, 1e-6)) steps = whole;
  if (!(steps >= 1)) return std::nullopt;  // also drops a NaN change
  constexpr double kTop = 1e18;            // far beyond any real change, well inside long long
  return static_cast<long long>(std::min(std::floor(steps), kTop));
}

std::string group_thousands(double value, int decimals) {
  // A whole number is cut, not rounded; adding 0.0 turns -0 into 0.
  if (decimals == 0) value = std::trunc(value) + 0.0;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  const std::string s = buf;
  const std::size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  std::string out = s.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    out += s[i];
    const std::size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += s.substr(end);
  return out;
}

std::string alert_message(const WatchItem& w, double price, double pct, bool hide_names) {
  char pct_text[64];
  std::snprintf(pct_text, sizeof pct_text, "%s%.2f", pct >= 0 ? "+" : "", pct);
  // The name as it always was (empty while unresolved) unless the user
  // named the item or hides names.
  const std::string name = w.alias.empty() && !hide_names ? w.name : shown_name(w, hide_names);
  if (w.market == "US") return name + " " + group_thousands(price, 2) + " (" + pct_text + "%)";
  return name + " " + group_thousands(price, 0) + "원 (" + pct_text + "%)";
}

void AppCore::_maybe_notify(const WatchItem& w, double price, double pct) {
  if (!w.notify) return;
  const auto bucket = alert_bucket(pct, threshold());
  if (!bucket) return;
  {
    // Test and update together, so two checks of one item reaching the same
    // bucket at once raise one notification.
    std::lock_guard lock(alert_lock);
    auto [it, fresh] = last_bucket.try_emplace(watch_key(w), *bucket);
    if (!fresh) {
      if (it->second == *bucket) return;
      it->second = *bucket;
    }
  }
  // The bucket stays spent when no channel takes it: the memory is never
  // lowered, and the next bucket tells the change anew.
  send_notification(ALERT_TITLE, alert_message(w, price, pct, names_hidden()));
}

bool AppCore::send_notification(const std::string& title, const std::string& msg) {
  const bool taken = notify && notify(title, msg);
  if (taken) {
    if (notifications_failing.exchange(false)) log::info("NOTIFY: notifications are shown again");
  } else if (!notifications_failing.exchange(true)) {
    log::error("NOTIFY: notifications cannot be shown (no notification service or tray icon takes them)");
  }
  return taken;
}

void AppCore::forget_alert(const WatchKey& key) {
  std::lock_guard lock(alert_lock);
  last_bucket.erase(key);
}

}  // namespace quotray
