#pragma once
// The US quote source: a ticker to (price, previous close, volume), prices
// rounded to cents.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "providers/endpoints.h"
#include "providers/quote.h"
#include "providers/throttle.h"

namespace quotray {

// The US market as the source's owner sees it at the moment of a request:
// the session running (kPre and kPost only when extended-hours prices are
// wanted), when that session began and ends, and the instant itself. The
// source keeps no calendar of its own.
struct UsMoment {
  SessionState state = SessionState::kClosed;
  Instant start;
  Instant end;
  Instant now;
};
using UsMomentFn = std::function<UsMoment()>;

// A quote read from a chart answer, and the session its price is from.
struct UsChartQuote {
  QuoteTriple quote;
  SessionState session = SessionState::kRegular;
  bool operator==(const UsChartQuote&) const = default;
};

class QuoteProviderUS {
 public:
  static constexpr const char* kClassName = "QuoteProviderUS";

  // Endpoints from endpoints.json in the data folder.
  QuoteProviderUS();
  // `clock` (AppCore, tests) replaces the monotonic clock that times rests.
  // `moment`, called at each request from any thread, tells the US
  // session; without one every request is the regular one.
  explicit QuoteProviderUS(Endpoints endpoints, SteadyClock clock = {}, UsMomentFn moment = {});
  ~QuoteProviderUS();
  QuoteProviderUS(const QuoteProviderUS&) = delete;
  QuoteProviderUS& operator=(const QuoteProviderUS&) = delete;

  // Safe to call from several threads at once; never throws. `now` is
  // ignored. `report`, when given, learns why no quote came and which
  // session the price is from. While the chart API rests after a throttled
  // answer nothing is sent (kResting). In the pre-market and after-hours
  // (as the moment tells) the session's minute bars are asked for and the
  // last trade in them is the price (see read_extended_chart).
  std::optional<QuoteTriple> get_quote(const std::string& code, std::optional<WallTime> now = std::nullopt,
                                       FetchReport* report = nullptr);

  // Whether a quote may be asked now, and the chart API's rest if it has one.
  SourceGate::Access access() const;
  std::optional<RestState> rest() const;

  // The ticker in upper case; no network.
  static std::string get_name(std::string_view code);

  // Reads a chart answer: nothing when it carries no quote, an exception
  // when it is not the chart answer's shape or nests deeper than 64 levels.
  static std::optional<QuoteTriple> read_chart(std::string_view body);

  // Reads the answer to an extended-hours request made at `moment`: the
  // last close of a minute bar inside the current session (and not after
  // its `now`) is the price, meta.regularMarketPrice (the last regular
  // close) its base, and the volume is what the session's bars traded.
  // Bars outside the session are ignored. Without a trade in the session
  // yet, the regular quote the same answer carries (session kRegular).
  // Nothing when neither is there; an exception when the answer is not the
  // chart answer's shape or its bars are broken.
  static std::optional<UsChartQuote> read_extended_chart(std::string_view body, const UsMoment& moment);

  // The query of an extended-hours request at `moment`: the session's
  // minute bars, pre- and post-market ones included.
  static std::string extended_query(const UsMoment& moment);

  // A price rounded to two decimals, halves to the even hundredth, working
  // on the stored double (2.675 is stored below the half and gives 2.67).
  static double round2(double v);

  // The chart answer's address for `code`: the code as one path segment
  // (every byte outside the unreserved set percent-encoded, and "." or ".."
  // escaped too). Throws when the source has no address.
  std::string chart_url(const std::string& code) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quotray
