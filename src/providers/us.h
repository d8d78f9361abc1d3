#pragma once
// The US quote source: a ticker to (price, previous close, volume), prices
// rounded to cents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/clock.h"
#include "providers/quote.h"

namespace quotray {

class QuoteProviderUS {
 public:
  static constexpr const char* kClassName = "QuoteProviderUS";

  QuoteProviderUS();
  ~QuoteProviderUS();
  QuoteProviderUS(const QuoteProviderUS&) = delete;
  QuoteProviderUS& operator=(const QuoteProviderUS&) = delete;

  // Safe to call from several threads at once; never throws. `now` is ignored.
  std::optional<QuoteTriple> get_quote(const std::string& code, std::optional<WallTime> now = std::nullopt);

  // The ticker in upper case; no network.
  static std::string get_name(std::string_view code);
};

}  // namespace quotray
