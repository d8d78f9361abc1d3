#pragma once
// Price targets of a watch item: which values are targets at all, when a
// quote reaches one, and the texts that tell of them.

#include <cstdint>
#include <optional>
#include <string>

#include "core/config.h"

namespace quotray {

enum class TargetSide { kAbove, kBelow };

// The file's key of a side's target ("target_above", "target_below"), and
// the word the windows and notifications use for it ("이상", "이하").
const char* target_key(TargetSide side);
const char* target_word(TargetSide side);

std::optional<PriceTarget>& target_of(WatchItem& w, TargetSide side);
const std::optional<PriceTarget>& target_of(const WatchItem& w, TargetSide side);

// Whether an item's prices are in dollars and cents ("US") or in whole won
// (every other market code, as the Korean source serves them).
bool priced_in_cents(const std::string& market);

// The largest target: 1,000,000,000 won, or 10,000,000.00 dollars. Far
// above any share's price, and well inside what a double holds exactly in
// the market's unit.
double max_target(const std::string& market);

// Why a value is not a target of an item of `market`.
enum class TargetRefusal {
  kNone,
  kNotPositive,    // zero or below
  kTooLarge,       // above max_target
  kFinerThanUnit,  // a fraction of a won, or of a cent
  kNotFinite,
};
TargetRefusal check_target(const std::string& market, double value);

// `value` as a target of an item of `market` in the market's unit (180.1
// read as the 180.10 a double nearest to it holds), or none when
// check_target refuses it.
std::optional<double> valid_target(const std::string& market, double value);

// A number the user typed, after its white space and thousands commas are
// taken out, as a target: none and why when it is not one. Also refuses
// text that is not a plain decimal number (`not_a_number`), and digits
// beyond the unit that are not zeros.
struct TargetInput {
  std::optional<double> price;
  TargetRefusal refusal = TargetRefusal::kNone;
  bool empty = false;
  bool not_a_number = false;
};
TargetInput parse_target_input(const std::string& market, const std::string& text);

// Whether `price`, taken as the window shows it (cut to whole won, or
// rounded to the cent), is at or above (at or below) `target`. A price of
// zero or below, or not finite, is never a quote that reaches a target.
bool target_met(const std::string& market, TargetSide side, double target, double price);

// "75,000원" or "$180.00": a target or a price set beside one, with its
// currency.
std::string target_price_text(const std::string& market, double price);

// The notification of a reached target, both prices with their currency:
// "삼성전자 75,000원 이상 도달 — 현재 75,300원",
// "AAPL $240.00 이상 도달 — 현재 $244.87". The item is named as the
// floating window names it (shown_name).
std::string target_message(const WatchItem& w, TargetSide side, double target, double price,
                           bool hide_names = false);

// The item's targets in one line, "75,000원 이상 (도달) · 70,000원 이하"
// ("$240.00 이상" for a US item);
// empty when it has none.
std::string targets_text(const WatchItem& w);

// A number for a target the user sets now, never given before in this run.
std::uint64_t new_target_serial();

// Sets `w`'s target of `side` anew at `price` (not reached, a new serial),
// or clears it with none.
void set_target(WatchItem& w, TargetSide side, std::optional<double> price);

}  // namespace quotray
