#pragma once
// Text rules shared by the configuration, the quote sources and the ticker
// list.

#include <string>
#include <string_view>

namespace quotray {

// `s` without white space at either end, the set Python's str.strip() uses,
// in UTF-8: ASCII white space and the Unicode spaces (no-break, U+2000 to
// U+200A, ideographic and others) that pages and Korean input methods carry.
std::string_view strip_space(std::string_view s);

// `s` without ASCII white space at either end.
std::string_view trim_ascii(std::string_view s);

// ASCII letters in lower case; every other byte as it is.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
// Whether `s` starts with `lower_prefix`, which is in lower case, letters
// compared without case.
bool starts_with_lower(std::string_view s, std::string_view lower_prefix);

// A decimal number written as text: an optional sign, digits with an
// optional fraction (at least one digit in all), an optional exponent with
// digits.
bool is_decimal_text(std::string_view s);

}  // namespace quotray
