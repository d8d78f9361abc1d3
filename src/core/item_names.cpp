#include "core/item_names.h"

namespace quotray {

namespace {

// The code points of `s`, or none when it is not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
std::optional<std::u32string> code_points(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07u;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0u) != 0x80u) return std::nullopt;
      c = (c << 6) | (t & 0x3Fu);
    }
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    out += c;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Characters that would break a one-line name or change how the text
// around it reads: the C0 and C1 controls with DEL, the line and paragraph
// separators, and the bidirectional embeddings, overrides and isolates.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<AliasProblem> alias_problem(std::string_view alias) {
  const auto chars = code_points(alias);
  if (!chars) return AliasProblem::kControl;
  for (const char32_t c : *chars)
    if (is_control(c)) return AliasProblem::kControl;
  if (chars->size() > kAliasMaxChars) return AliasProblem::kTooLong;
  return std::nullopt;
}

std::string shown_name(const WatchItem& w, bool hide_names) {
  if (!w.alias.empty()) return w.alias;
  if (hide_names || w.name.empty()) return w.code;
  return w.name;
}

std::string listed_name(const WatchItem& w) {
  const std::string& name = w.name.empty() ? w.code : w.name;
  if (w.alias.empty()) return name;
  return w.alias + " — " + name;
}

}  // namespace quotray
