#pragma once
#include <cstdint>
#include <optional>

namespace quotray {

// What a source gives the refresh jobs for one code: price and previous
// close (won for Korean shares, dollars rounded to cents for US ones) and
// the traded volume.
struct QuoteTriple {
  double price = 0;
  double prev_close = 0;
  std::int64_t volume = 0;
  bool operator==(const QuoteTriple&) const = default;
};

// The trading venue whose price a Korean quote reports, as the venue rule
// chose it; kNone for a US quote.
enum class Venue { kNone, kKrx, kNxt };

// A market's state at an instant, and the session a price is from: before
// the regular session (NXT's pre-market, the US pre-market), in it, after it
// (NXT's after-market, US after-hours), outside every session of a trading
// day or on a weekend, or on a weekday holiday.
enum class SessionState { kPre, kRegular, kPost, kClosed, kHoliday };

// Which of the sources' addresses answered (or, after a failure, was asked
// last).
enum class QuoteRoute { kNone, kKrPage, kKrApi, kUsChart };

// Why a fetch gave no quote.
enum class FetchFailure {
  kNone,
  kNoAnswer,     // no connection, time-out, connection dropped
  kStatus,       // the server answered with a status from 400 to 599
  kCertificate,  // the server's certificate was refused
  kTooLarge,     // the answer exceeded the body cap
  kUnreadable,   // the answer arrived but could not be read
  kNoQuote,      // the answer was read but carried no quote
  kThrottled,    // the server asked us to slow down: the address now rests
  kResting,      // nothing was sent: every address that serves the code rests
};

// What a source reports beside its result, for the user's status display.
struct FetchReport {
  QuoteRoute route = QuoteRoute::kNone;
  FetchFailure failure = FetchFailure::kNone;
  long http_status = 0;  // with kStatus
  // Beside a Korean quote (filled from it by the refresh, not the source):
  // its venue and, with an NXT price, the KRX block's price when the answer
  // carried one.
  Venue venue = Venue::kNone;
  std::optional<std::int64_t> krx_close{};
  // Beside a Korean quote read during KRX's closing call auction: KRX's
  // close is not set yet.
  bool krx_close_pending = false;
  // Beside a Korean quote: the answer carried an NXT price (the share
  // trades in NXT's pre- and after-market too).
  bool nxt_traded = false;
  // The session the price is from: kPre or kPost for a US price of the
  // pre-market or after-hours (its previous close then the last regular
  // close), kRegular for every other quote.
  SessionState session = SessionState::kRegular;
  bool operator==(const FetchReport&) const = default;
};

// A throttled answer, or nothing sent because of one: the address's rest
// is logged once when it begins, not with every fetch it turns away.
inline bool is_rest_failure(FetchFailure f) {
  return f == FetchFailure::kThrottled || f == FetchFailure::kResting;
}

// Fills `report` (when given) from the exception being handled; call only
// inside a catch block.
void report_current_failure(FetchReport* report) noexcept;

}  // namespace quotray
