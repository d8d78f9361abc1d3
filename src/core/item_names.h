#pragma once
// The names an item goes by on screen: its own name, the alias the user
// gave it, or, while names are hidden ("종목명 숨기기"), the alias alone or
// else the code. Texts are UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"

namespace quotray {

// An alias is at most this many characters (Unicode code points).
inline constexpr std::size_t kAliasMaxChars = 20;

// Why a text cannot be an alias.
enum class AliasProblem {
  kTooLong,  // more than kAliasMaxChars characters
  kControl,  // a control character (line breaks and tabs included), or not UTF-8
};

// What is wrong with `alias` (taken as it is, without trimming); none when
// it can be one. An empty text is no alias and no problem either.
std::optional<AliasProblem> alias_problem(std::string_view alias);

// What the floating window, the tray and the notifications call `w`: its
// alias where it has one; otherwise its code while `hide_names`, else its
// name (its code while it has none).
std::string shown_name(const WatchItem& w, bool hide_names);

// What the settings list calls `w`, whatever is hidden elsewhere: the
// alias and the name ("내 주식 — 삼성전자"), or the name alone (its code
// while it has none).
std::string listed_name(const WatchItem& w);

}  // namespace quotray
