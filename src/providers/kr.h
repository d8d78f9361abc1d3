#pragma once
// The Korean quote source: a six-digit code to (price, previous close,
// volume) in whole won and shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/clock.h"
#include "providers/quote.h"

namespace quotray {

struct KrQuote {
  std::int64_t price = 0;
  std::int64_t prev_close = 0;
  std::int64_t volume = 0;
  bool operator==(const KrQuote&) const = default;
  QuoteTriple triple() const {
    return {static_cast<double>(price), static_cast<double>(prev_close), volume};
  }
};

class QuoteProviderKR {
 public:
  static constexpr const char* kClassName = "QuoteProviderKR";

  QuoteProviderKR();
  ~QuoteProviderKR();
  QuoteProviderKR(const QuoteProviderKR&) = delete;
  QuoteProviderKR& operator=(const QuoteProviderKR&) = delete;

  // Safe to call from several threads at once; never throws.
  std::optional<KrQuote> get_quote(const std::string& code, std::optional<WallTime> now = std::nullopt);
};

}  // namespace quotray
