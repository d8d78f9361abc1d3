#include "gui/quote_look.h"

#include <algorithm>
#include <cmath>

namespace quotray {

const QuoteColors& quote_colors(ColorScheme scheme) {
  // The Korean colours are the window's own since its first version.
  static constexpr QuoteColors kKr{"#c00000", "#0040c0", "black", false};
  static constexpr QuoteColors kUs{"#006400", "#c00000", "black", false};
  // Darker than the grey of figures no longer live, which stays telling.
  static constexpr QuoteColors kMono{"#404040", "#404040", "#404040", true};
  switch (scheme) {
    case ColorScheme::kUs:
      return kUs;
    case ColorScheme::kMono:
      return kMono;
    case ColorScheme::kKr:
      break;
  }
  return kKr;
}

QFont scaled_font(QFont base, double scale) {
  if (base.pointSizeF() > 0) {
    base.setPointSizeF(base.pointSizeF() * scale);
  } else if (base.pixelSize() > 0) {
    base.setPixelSize(std::max(1, static_cast<int>(std::lround(base.pixelSize() * scale))));
  }
  return base;
}

}  // namespace quotray
