// Price targets: the rule that judges a fresh quote against an item's
// targets, the check the refresh jobs run, and the targets' texts.
#include "core/targets.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/alerts.h"
#include "core/app_core.h"
#include "core/item_names.h"

namespace quotray {

namespace {

constexpr double kMaxWon = 1e9;
constexpr double kMaxDollars = 1e7;

// Units of a market's price: won, or cents.
double unit_scale(const std::string& market) { return priced_in_cents(market) ? 100.0 : 1.0; }

// `price` in the market's units as the window shows it: whole won cut, or
// cents rounded by the same formatting the window uses. Beyond 1e15 there
// is nothing left to cut or round.
double shown_units(const std::string& market, double price) {
  if (!(std::fabs(price) < 1e15)) return price * unit_scale(market);
  if (!priced_in_cents(market)) return std::trunc(price);
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", price);
  return std::round(std::strtod(text, nullptr) * 100.0);
}

std::atomic<std::uint64_t> g_target_serial{0};

}  // namespace

const char* target_key(TargetSide side) {
  return side == TargetSide::kAbove ? "target_above" : "target_below";
}
const char* target_word(TargetSide side) { return side == TargetSide::kAbove ? "이상" : "이하"; }

std::optional<PriceTarget>& target_of(WatchItem& w, TargetSide side) {
  return side == TargetSide::kAbove ? w.target_above : w.target_below;
}
const std::optional<PriceTarget>& target_of(const WatchItem& w, TargetSide side) {
  return side == TargetSide::kAbove ? w.target_above : w.target_below;
}

bool priced_in_cents(const std::string& market) { return market == "US"; }

double max_target(const std::string& market) { return priced_in_cents(market) ? kMaxDollars : kMaxWon; }

TargetRefusal check_target(const std::string& market, double value) {
  if (!std::isfinite(value)) return TargetRefusal::kNotFinite;
  if (!(value > 0)) return TargetRefusal::kNotPositive;
  if (value > max_target(market)) return TargetRefusal::kTooLarge;
  const double units = value * unit_scale(market);
  // A decimal cent amount is a few units in the last place off a whole
  // number of cents once it is a double (180.1 * 100 = 18010.000000000004).
  if (std::fabs(units - std::round(units)) > 1e-6) return TargetRefusal::kFinerThanUnit;
  if (std::round(units) < 1) return TargetRefusal::kNotPositive;
  return TargetRefusal::kNone;
}

std::optional<double> valid_target(const std::string& market, double value) {
  if (check_target(market, value) != TargetRefusal::kNone) return std::nullopt;
  // Whole units over an exact scale: the double nearest the decimal value.
  return std::round(value * unit_scale(market)) / unit_scale(market);
}

TargetInput parse_target_input(const std::string& market, const std::string& text) {
  TargetInput out;
  std::string t;
  for (const char c : text)
    if (c != ',' && c != ' ' && c != '\t') t += c;
  if (t.empty()) {
    out.empty = true;
    return out;
  }
  // An optional sign, digits, an optional point with digits: nothing else
  // (no exponent, no "inf" or "nan", no unit).
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  const bool negative = t[0] == '-';
  const std::size_t int_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const std::size_t int_digits = i - int_start;
  std::size_t frac_digits = 0;
  std::string fraction;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    frac_digits = i - frac_start;
    fraction = t.substr(frac_start, frac_digits);
  }
  if (i != t.size() || int_digits + frac_digits == 0) {
    out.not_a_number = true;
    return out;
  }
  // Digits beyond the market's unit count only when they are zeros.
  const std::size_t kept = priced_in_cents(market) ? 2 : 0;
  const bool finer = fraction.size() > kept && fraction.find_first_not_of('0', kept) != std::string::npos;
  const std::string digits = t.substr(int_start, int_digits);
  const bool zero = digits.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  if (negative || zero) {
    out.refusal = TargetRefusal::kNotPositive;
  } else if (int_digits - std::min(int_digits, digits.find_first_not_of('0')) > 15) {
    out.refusal = TargetRefusal::kTooLarge;  // more digits than a double keeps
  } else if (finer) {
    out.refusal = TargetRefusal::kFinerThanUnit;
  } else {
    const double value = std::strtod(t.substr(int_start).c_str(), nullptr);
    out.refusal = check_target(market, value);
    if (out.refusal == TargetRefusal::kNone) out.price = valid_target(market, value);
  }
  return out;
}

bool target_met(const std::string& market, TargetSide side, double target, double price) {
  if (!(price > 0) || !std::isfinite(price) || !std::isfinite(target)) return false;
  const double shown = shown_units(market, price);
  const double wanted = std::round(target * unit_scale(market));
  return side == TargetSide::kAbove ? shown >= wanted : shown <= wanted;
}

std::string target_price_text(const std::string& market, double price) {
  if (!priced_in_cents(market)) return group_thousands(price, 0) + "원";
  const std::string figures = group_thousands(price, 2);
  // "-$1.50": the sign before the currency.
  if (!figures.empty() && figures[0] == '-') return "-$" + figures.substr(1);
  return "$" + figures;
}

std::string target_message(const WatchItem& w, TargetSide side, double target, double price,
                           bool hide_names) {
  // An item whose name is not resolved yet is named by its code.
  const std::string name = shown_name(w, hide_names);
  return name + " " + target_price_text(w.market, target) + " " + target_word(side) + " 도달 — 현재 " +
         target_price_text(w.market, price);
}

std::string targets_text(const WatchItem& w) {
  std::string out;
  for (const TargetSide side : {TargetSide::kAbove, TargetSide::kBelow}) {
    const auto& t = target_of(w, side);
    if (!t) continue;
    if (!out.empty()) out += " · ";
    out += target_price_text(w.market, t->price) + " " + target_word(side);
    if (t->reached) out += " (도달)";
  }
  return out;
}

std::uint64_t new_target_serial() { return ++g_target_serial; }

void set_target(WatchItem& w, TargetSide side, std::optional<double> price) {
  auto& t = target_of(w, side);
  if (!price) {
    t.reset();
    return;
  }
  t = PriceTarget{*price, false, new_target_serial()};
}

void AppCore::_check_targets(const WatchItem& fetched_as, double price) {
  if (!fetched_as.target_above && !fetched_as.target_below) return;
  // The targets as the list holds them now: the user may have changed or
  // cleared one while the quote was on its way, or removed the item.
  std::optional<WatchItem> now;
  {
    std::lock_guard lock(cfg_lock);
    for (const auto& item : cfg.watchlist) {
      if (item.market == fetched_as.market && item.code == fetched_as.code) {
        now = item;
        break;
      }
    }
  }
  if (!now) return;
  for (const TargetSide side : {TargetSide::kAbove, TargetSide::kBelow}) {
    const auto& target = target_of(*now, side);
    const auto& before = target_of(fetched_as, side);
    if (!target || target->reached) continue;
    // Set after the refresh took its copy: this quote may predate it.
    if (!before || before->serial != target->serial || before->price != target->price) continue;
    if (!target_met(now->market, side, target->price, price)) continue;
    {
      // Test and remember together: two refreshes of one item that reach
      // the target at once raise one notification.
      std::lock_guard lock(alert_lock);
      if (!reached_targets.insert({watch_key(*now), side == TargetSide::kAbove, target->serial}).second)
        continue;
    }
    if (!send_notification(ALERT_TITLE, target_message(*now, side, target->price, price, names_hidden()))) {
      // Nobody was told: not reached. It stays armed, and the next quote
      // that meets it tells once a channel takes notifications.
      std::lock_guard lock(alert_lock);
      reached_targets.erase({watch_key(*now), side == TargetSide::kAbove, target->serial});
      continue;
    }
    // The UI thread marks it reached in the list and saves.
    tk_queue.post(UiCommand::tuple(
        cmd::TARGET_REACHED, {now->market, now->code, target_key(side), std::to_string(target->serial)}));
  }
}

bool AppCore::mark_target_reached(const WatchKey& key, bool above, std::uint64_t serial) {
  bool changed = false;
  edit_config([&](AppConfig& config) {
    for (auto& item : config.watchlist) {
      if (watch_key(item) != key) continue;
      // Set anew or cleared since it fired: that setting is not reached.
      auto& t = target_of(item, above ? TargetSide::kAbove : TargetSide::kBelow);
      if (t && t->serial == serial && !t->reached) {
        t->reached = true;
        changed = true;
      }
      break;
    }
  });
  return changed;
}

}  // namespace quotray
