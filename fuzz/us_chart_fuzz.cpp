// The US chart answer readers, plain and pre-market: bytes in, triple (or
// nothing, or a caught failure) out.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "base/clock.h"

#include "providers/us.h"

namespace {

// A triple always carries finite prices already rounded to cents.
void check(const quotray::QuoteTriple& q) {
  if (!std::isfinite(q.price) || !std::isfinite(q.prev_close)) std::abort();
  if (quotray::QuoteProviderUS::round2(q.price) != q.price) std::abort();
}

// 2026-04-15, the pre-market (04:00 to 09:30 New York), at 08:00:30.
const quotray::UsMoment kPre{quotray::SessionState::kPre, quotray::Instant{std::chrono::seconds(1776240000)},
                             quotray::Instant{std::chrono::seconds(1776259800)},
                             quotray::Instant{std::chrono::seconds(1776254430)}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // get_quote turns the exceptions into its failure record.
  try {
    if (auto q = quotray::QuoteProviderUS::read_chart(body)) check(*q);
  } catch (const std::exception&) {
  }
  try {
    if (auto q = quotray::QuoteProviderUS::read_extended_chart(body, kPre)) {
      check(q->quote);
      if (q->quote.volume < 0 && q->session == quotray::SessionState::kPre) std::abort();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
