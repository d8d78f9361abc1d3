// The US chart answer reader: bytes in, triple (or nothing, or a caught
// failure) out.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "providers/us.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    if (auto q = quotray::QuoteProviderUS::read_chart(body)) {
      // A triple always carries finite prices already rounded to cents.
      if (!std::isfinite(q->price) || !std::isfinite(q->prev_close)) std::abort();
      if (quotray::QuoteProviderUS::round2(q->price) != q->price) std::abort();
    }
  } catch (const std::exception&) {
    // get_quote turns these into its failure record.
  }
  return 0;
}
