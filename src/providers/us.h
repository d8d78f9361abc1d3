#pragma once
// The US quote source: a ticker to (price, previous close, volume), prices
// rounded to cents.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "providers/endpoints.h"
#include "providers/quote.h"
#include "providers/throttle.h"

namespace quotray {

class QuoteProviderUS {
 public:
  static constexpr const char* kClassName = "QuoteProviderUS";

  // Endpoints from endpoints.json in the data folder.
  QuoteProviderUS();
  // `clock` (AppCore, tests) replaces the monotonic clock that times rests.
  explicit QuoteProviderUS(Endpoints endpoints, SteadyClock clock = {});
  ~QuoteProviderUS();
  QuoteProviderUS(const QuoteProviderUS&) = delete;
  QuoteProviderUS& operator=(const QuoteProviderUS&) = delete;

  // Safe to call from several threads at once; never throws. `now` is
  // ignored. `report`, when given, learns why no quote came. While the
  // chart API rests after a throttled answer nothing is sent (kResting).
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
