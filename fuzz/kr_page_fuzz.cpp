// The Korean quote page reader: bytes in, triple (or nothing, or a caught
// failure) out, at a time inside and one outside the regular session.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "providers/kr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto day = std::chrono::local_days{std::chrono::year{2026} / 4 / 15}.time_since_epoch();
  for (auto t : {hours(10), hours(20)}) {
    try {
      quotray::QuoteProviderKR::read_page(body, quotray::WallTime{day + t});
    } catch (const std::exception&) {
      // get_quote turns these into its failure record.
    }
  }
  return 0;
}
