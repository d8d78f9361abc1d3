#pragma once
// Regular trading sessions of the two markets: Monday to Friday, KR 09:00 to
// 15:30 in Seoul, US 09:30 to 16:00 in New York, both bounds inclusive. No
// holidays, no breaks, no extended hours.

#include <chrono>
#include <optional>
#include <string_view>
#include <variant>

#include "base/clock.h"

namespace quotray {

// A market's trading hours on its own wall clock: its zone, and the times
// of day at which trading opens and closes.
struct SessionHours {
  const QTimeZone& (*zone)();
  std::chrono::minutes opens;
  std::chrono::minutes closes;
};

// The regular session of "KR" or "US"; nothing for any other code.
std::optional<SessionHours> session_hours(std::string_view market);
// The hours of the NXT venue, where Korean shares also trade: 08:00 to
// 20:00 in Seoul.
SessionHours nxt_hours();

// The moment to test: an instant, converted into the market's zone, or a
// wall-clock time, read as the market's own local time.
using MarketTime = std::variant<Instant, WallTime>;

// True while `market` ("KR" or "US", compared exactly) is in its regular
// session at `now` (the current instant when absent). Any other market code
// is never open. Pure computation on zones resolved once; safe from any
// thread.
bool is_market_open(std::string_view market, std::optional<MarketTime> now = std::nullopt);

// The last close of `market`'s session at or before `now`: the closing
// time of the latest trading day whose close is not after `now`. Nothing
// for a code other than "KR" and "US".
std::optional<Instant> last_close(std::string_view market, Instant now);

// Parses ISO 8601 "YYYY-MM-DD[T| ]HH:MM[:SS[.fraction]]" with an optional
// "Z" or offset ("+09:00", "+0900", "-05"): with one it is an instant,
// without one a wall-clock time. Returns nothing for other text.
std::optional<MarketTime> parse_market_time(std::string_view text);

}  // namespace quotray
