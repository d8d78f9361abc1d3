#include "core/key_combo.h"

#include <array>
#include <cctype>

namespace quotray {

namespace {

// Named keys as Qt's portable text writes them; Qt reads "Escape",
// "Insert", "Delete", "PageUp" and "PageDown" too, and so do we.
struct Named {
  std::string_view name;
  std::string_view alias;
};
constexpr std::array<Named, 14> kNamedKeys{{
    {"Space", ""},
    {"Esc", "Escape"},
    {"Ins", "Insert"},
    {"Del", "Delete"},
    {"Home", ""},
    {"End", ""},
    {"PgUp", "PageUp"},
    {"PgDown", "PageDown"},
    {"Left", ""},
    {"Up", ""},
    {"Right", ""},
    {"Down", ""},
    {"Print", ""},
    {"Pause", ""},
}};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The canonical name of the key `part` names, or "".
std::string key_name(std::string_view part) {
  if (part.size() == 1) {
    const auto c = static_cast<unsigned char>(part[0]);
    if (std::isalpha(c) || std::isdigit(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    return {};
  }
  if (const int n = function_key_number(part)) return "F" + std::to_string(n);
  for (const Named& k : kNamedKeys) {
    if (same_letters(part, k.name) || (!k.alias.empty() && same_letters(part, k.alias)))
      return std::string(k.name);
  }
  return {};
}

unsigned modifier_bit(std::string_view part) {
  if (same_letters(part, "Ctrl") || same_letters(part, "Control")) return KeyCombo::kCtrl;
  if (same_letters(part, "Alt")) return KeyCombo::kAlt;
  if (same_letters(part, "Shift")) return KeyCombo::kShift;
  if (same_letters(part, "Meta")) return KeyCombo::kMeta;
  return 0;
}

}  // namespace

int function_key_number(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || (key[0] != 'F' && key[0] != 'f')) return 0;
  int n = 0;
  for (const char c : key.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  if (key[1] == '0') return 0;  // "F01" is not how anyone writes it
  return n >= 1 && n <= 24 ? n : 0;
}

std::optional<KeyCombo> parse_key_combo(std::string_view text) {
  if (text.size() > kKeyComboMaxText) return std::nullopt;
  KeyCombo combo;
  std::size_t from = 0;
  while (true) {
    const std::size_t plus = text.find('+', from);
    const std::string_view part =
        trimmed(text.substr(from, plus == std::string_view::npos ? text.npos : plus - from));
    if (plus == std::string_view::npos) {
      combo.key = key_name(part);
      break;
    }
    const unsigned bit = modifier_bit(part);
    if (bit == 0 || (combo.modifiers & bit) != 0) return std::nullopt;
    combo.modifiers |= bit;
    from = plus + 1;
  }
  if (combo.key.empty()) return std::nullopt;
  const bool chord = (combo.modifiers & (KeyCombo::kCtrl | KeyCombo::kAlt | KeyCombo::kMeta)) != 0;
  if (!chord && function_key_number(combo.key) == 0) return std::nullopt;
  return combo;
}

std::string key_combo_text(const KeyCombo& combo) {
  std::string out;
  if (combo.modifiers & KeyCombo::kCtrl) out += "Ctrl+";
  if (combo.modifiers & KeyCombo::kAlt) out += "Alt+";
  if (combo.modifiers & KeyCombo::kShift) out += "Shift+";
  if (combo.modifiers & KeyCombo::kMeta) out += "Meta+";
  return out + combo.key;
}

}  // namespace quotray
