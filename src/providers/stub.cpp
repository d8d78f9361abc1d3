// Placeholder until the sources are built.
#include <algorithm>
#include <cctype>

#include "providers/kr.h"
#include "providers/us.h"

namespace quotray {
QuoteProviderKR::QuoteProviderKR() = default;
QuoteProviderKR::~QuoteProviderKR() = default;
std::optional<KrQuote> QuoteProviderKR::get_quote(const std::string&, std::optional<WallTime>) { return {}; }
QuoteProviderUS::QuoteProviderUS() = default;
QuoteProviderUS::~QuoteProviderUS() = default;
std::optional<QuoteTriple> QuoteProviderUS::get_quote(const std::string&, std::optional<WallTime>) { return {}; }
std::string QuoteProviderUS::get_name(std::string_view code) {
  std::string s(code);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}
}  // namespace quotray
