#pragma once
// A key combination for a global key (the one that shows or hides the
// floating window): modifiers and one key, in the text the file holds and
// Qt's portable key-sequence text writes ("Ctrl+Alt+Q"). No Qt here: the
// platform sides map the key's name to their own codes.

#include <optional>
#include <string>
#include <string_view>

namespace quotray {

struct KeyCombo {
  enum Modifier : unsigned { kCtrl = 1, kAlt = 2, kShift = 4, kMeta = 8 };
  unsigned modifiers = 0;
  // The key's canonical name: "A".."Z", "0".."9", "F1".."F24", or one of
  // Space, Esc, Ins, Del, Home, End, PgUp, PgDown, Left, Up, Right, Down,
  // Print, Pause.
  std::string key;

  bool operator==(const KeyCombo&) const = default;
};

// Longer text is no combination: the longest one is "Ctrl+Alt+Shift+Meta+PgDown".
inline constexpr std::size_t kKeyComboMaxText = 64;

// The combination `text` names, or none. Modifiers and key names are read
// without regard to case, with blanks around each part; each modifier at
// most once, the key last. A combination is accepted only where a global
// key makes sense: with Ctrl, Alt or Meta (Shift may join them), or a
// function key F1–F24 alone or with Shift; a letter or digit with Shift
// alone would take the user's typing.
std::optional<KeyCombo> parse_key_combo(std::string_view text);

// "Ctrl+Alt+Shift+Meta+KEY", the modifiers present in this order (the
// order of Qt's portable text).
std::string key_combo_text(const KeyCombo& combo);

// The function key's number (1–24) for "F1".."F24", else 0.
int function_key_number(std::string_view key);

}  // namespace quotray
