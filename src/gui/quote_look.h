#pragma once
// How the floating window's figures look: the colour schemes of "상승/하락
// 색" and the text sizes of "글자 크기".

#include <QFont>
#include <array>

#include "core/config.h"

namespace quotray {

// The text colours of one scheme for a change above, below and at zero.
struct QuoteColors {
  const char* up;
  const char* down;
  const char* flat;
  // Whether a small ▲/▼ beside the percentage tells the direction, for a
  // scheme whose colours do not.
  bool arrows;
};

// Red up and blue down, as Korean quotes are shown; green up and red down,
// as US quotes are; one dark grey for every row. Each holds 4.5:1 or more
// against the window's light background at full opacity.
const QuoteColors& quote_colors(ColorScheme scheme);

// The colour of a change percentage `pct` in `colors`.
inline const char* change_color(const QuoteColors& colors, double pct) {
  return pct > 0 ? colors.up : pct < 0 ? colors.down : colors.flat;
}

struct FontScaleChoice {
  double scale;
  const char* label;
};
inline constexpr std::array<FontScaleChoice, 4> kFontScaleChoices{{
    {0.85, "작게"},
    {1.0, "보통"},
    {1.25, "크게"},
    {1.5, "아주 크게"},
}};

struct ColorSchemeChoice {
  ColorScheme scheme;
  const char* label;
};
inline constexpr std::array<ColorSchemeChoice, 3> kColorSchemeChoices{{
    {ColorScheme::kKr, "한국식 (상승 빨강)"},
    {ColorScheme::kUs, "미국식 (상승 초록)"},
    {ColorScheme::kMono, "회색"},
}};

// `base` made `scale` times as large (its point size, or its pixel size for
// a font set in pixels).
QFont scaled_font(QFont base, double scale);

}  // namespace quotray
