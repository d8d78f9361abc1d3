#pragma once
// Turning a page's bytes into UTF-8 once its character set is known: the
// one call that differs by platform (iconv on POSIX systems,
// MultiByteToWideChar on Windows, which has no iconv). Which label means
// which character set is decided by the HTML layer, the same everywhere.

#include <optional>
#include <string>
#include <string_view>

namespace quotray::html {

// Whether `charset` (an upper-case name such as "UTF-8", "UTF-16LE",
// "CP949", "WINDOWS-1252", "EUC-JP") can be decoded here.
bool can_decode(const std::string& charset);

// `bytes` in `charset` as UTF-8. Bytes that do not decode, and a sequence
// cut off by the end, become U+FFFD. No value when `charset` is unknown.
std::optional<std::string> decode(std::string_view bytes, const std::string& charset);

}  // namespace quotray::html
