#pragma once
#include <cstdint>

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

}  // namespace quotray
