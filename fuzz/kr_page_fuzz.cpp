// The Korean quote page reader: bytes in, triple (or nothing, or a caught
// failure) out, at a time inside and one outside the regular session. The
// read that stops after the venue blocks must agree with the whole read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "providers/kr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto day = std::chrono::local_days{std::chrono::year{2026} / 4 / 15}.time_since_epoch();
  for (auto t : {hours(10), hours(20)}) {
    using KR = quotray::QuoteProviderKR;
    const quotray::WallTime now{day + t};
    std::optional<quotray::KrReading> early, whole;
    try {
      early = KR::read_page(body, now);
    } catch (const std::exception&) {
      // get_quote turns these into its failure record.
    }
    try {
      whole = KR::read_page_whole(body, now);
    } catch (const std::exception&) {
    }
    if (early.has_value() != whole.has_value() ||
        (early && (early->has_krx != whole->has_krx || early->quote != whole->quote))) {
      std::abort();
    }
  }
  return 0;
}
