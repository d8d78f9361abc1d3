#include "core/config.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/environment.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/os.h"
#include "base/text.h"
#include "core/item_names.h"
#include "core/key_combo.h"
#include "core/targets.h"

namespace quotray {
namespace fs = std::filesystem;

namespace {

std::mutex g_config_save_lock;  // _config_save_lock: one whole-file write at a time

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A member's text. Strings as they are, numbers as their decimal text
// (5930 gives "5930"); null gives empty text, other kinds their JSON text.
std::string to_text(const ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// Truth values follow the dynamic rules the file format grew up with:
// false, null, zero, "", [] and {} are false; everything else is true.
bool truth(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::null:
      return false;
    case ordered_json::value_t::boolean:
      return v.get<bool>();
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
      return v.get<double>() != 0.0;
    case ordered_json::value_t::string:
    case ordered_json::value_t::array:
    case ordered_json::value_t::object:
      return !v.empty() && !(v.is_string() && v.get_ref<const std::string&>().empty());
    default:
      return true;
  }
}

double to_double(const ordered_json& v, const char* key) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) {
    std::string t(strip_space(v.get_ref<const std::string&>()));
    if (is_decimal_text(t)) {
      if (t[0] == '+') t.erase(0, 1);
      double d = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec == std::errc::result_out_of_range) d = std::strtod(t.c_str(), nullptr);
      // An overflow reads as infinity, which the file cannot hold: it would
      // be saved as null and make the next start lose the whole file.
      if (ec == std::errc::result_out_of_range || (ec == std::errc() && p == t.data() + t.size())) {
        if (!std::isfinite(d)) throw ConfigError(std::string(key) + " is out of range: " + v.dump());
        return d;
      }
    }
  }
  throw ConfigError(std::string(key) + " is not a number: " + v.dump());
}

// Nesting deeper than this makes a file unreadable: copying and writing a
// value recurse once per level, and each level costs a line when saved.
constexpr int kMaxDepth = 64;

ordered_json parse_limited(std::string_view text) {
  const ordered_json::parser_callback_t limit = [](int depth, ordered_json::parse_event_t event,
                                                   ordered_json&) {
    if ((event == ordered_json::parse_event_t::object_start ||
         event == ordered_json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      throw ConfigError("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    return true;
  };
  return ordered_json::parse(text.begin(), text.end(), limit);
}

// What marks a number too large for a double that was read as a string.
constexpr char kOverflowMark = '\0';

bool is_target_key(std::string_view key) { return key == "target_above" || key == "target_below"; }

// Members whose hostile values read as the default rather than failing the
// file: an item's price targets and alias, and these of the top level.
bool is_lenient_item_key(std::string_view key) { return is_target_key(key) || key == "alias"; }
bool is_lenient_top_key(std::string_view key) { return key == "hide_names" || key == "font_scale"; }

// A number as JSON writes it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// `text` with every number that a double cannot hold put in quotation
// marks, after a NUL character (kOverflowMark), where it is, or is inside,
// the value of a member read leniently: a watch item's price target or
// alias (the member target_above, target_below or alias, its key however
// escaped, of an element of the top-level "watchlist" list) or a top-level
// one (is_lenient_top_key). Such a value reads as the default, and must
// not make the whole file unreadable as an overflow anywhere else does.
// The scan follows the nesting and whether a key or a value comes next; it
// quotes only numbers that JSON allows and only where a value stands, so
// no text that was not JSON becomes JSON.
// Unchanged when the nesting goes deeper than a file may.
std::string quote_overflowing_lenient(std::string_view text) {
  enum class Role { kOther, kTop, kList, kItem };
  struct Level {
    bool object;
    Role role;
    bool in_target;         // inside the value of an item's target
    bool key_next = false;  // objects: a key comes next
    std::string key;        // top and items: the key of the value that comes
  };
  std::vector<Level> levels;
  const auto value_is_target = [&] {
    if (levels.empty()) return false;
    const Level& l = levels.back();
    if (l.object && l.key_next) return false;
    return l.in_target || (l.role == Role::kItem && is_lenient_item_key(l.key)) ||
           (l.role == Role::kTop && is_lenient_top_key(l.key));
  };
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) return std::string(text);  // no closing mark: the parse says what is wrong
      const std::string_view token = text.substr(i, j + 1 - i);
      if (!levels.empty() && levels.back().object && levels.back().key_next) {
        Level& l = levels.back();
        l.key_next = false;
        l.key.clear();
        if (l.role == Role::kTop || l.role == Role::kItem) {
          // The key as the parse reads it: "target\u005fabove" is target_above.
          if (token.find('\\') == std::string_view::npos) {
            l.key = token.substr(1, token.size() - 2);
          } else {
            try {
              l.key = ordered_json::parse(token).get<std::string>();
            } catch (const ordered_json::exception&) {
              return std::string(text);
            }
          }
        }
      }
      out += token;
      i = j + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      if (levels.size() >= static_cast<std::size_t>(kMaxDepth)) return std::string(text);
      const bool object = c == '{';
      Role role = Role::kOther;
      if (levels.empty()) {
        role = object ? Role::kTop : Role::kOther;
      } else if (const Level& up = levels.back(); !(up.object && up.key_next)) {
        if (up.role == Role::kTop && !object && up.key == "watchlist") role = Role::kList;
        if (up.role == Role::kList && object) role = Role::kItem;
      }
      levels.push_back(Level{object, role, value_is_target(), object, {}});
      out += c;
      ++i;
      continue;
    }
    if (c == '}' || c == ']') {
      if (!levels.empty()) levels.pop_back();
    } else if (c == ',' && !levels.empty() && levels.back().object) {
      levels.back().key_next = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i;
      while (j < text.size() && std::string_view("+-.eE0123456789").find(text[j]) != std::string_view::npos)
        ++j;
      const std::string_view token = text.substr(i, j - i);
      double d = 0;
      // Out of range: too large for a double (or so small that it reads
      // as zero, which is no target either).
      const bool overflows =
          is_json_number(token) &&
          std::from_chars(token.data(), token.data() + token.size(), d).ec == std::errc::result_out_of_range;
      if (overflows && value_is_target()) {
        // Marked, so that no text it could be (an alias "1e400") takes it.
        out += "\"\\u0000";
        out += token;
        out += '"';
      } else {
        out += token;
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The file's JSON; an overflowing price target (or alias, or top-level
// switch) reads as a string, which is no such value, instead of failing
// the whole file.
ordered_json parse_config_json(std::string_view text) {
  try {
    return parse_limited(text);
  } catch (const ordered_json::out_of_range&) {
    const std::string quoted = quote_overflowing_lenient(text);
    if (quoted == text) throw;
    return parse_limited(quoted);
  }
}

std::string timestamp_for_file() {
  const std::tm tm = local_calendar(std::chrono::system_clock::now());
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Moves an unreadable file aside so the defaults do not overwrite it; a
// second failure within the same second gets a numbered name. Returns the
// new name, or empty with `ec` set.
fs::path set_aside(const fs::path& path, std::error_code& ec) {
  fs::path target = path;
  target += ".bad-" + timestamp_for_file();
  for (int n = 1; fs::exists(target, ec); ++n) {
    target = path;
    target += ".bad-" + timestamp_for_file() + "-" + std::to_string(n);
  }
  fs::rename(path, target, ec);
  return ec ? fs::path() : target;
}

// A value as a note of what was ignored tells it: its JSON text, cut
// short (a hand-edited alias may be megabytes long).
std::string noted_value(const ordered_json& v) {
  constexpr std::size_t kMax = 60;
  // An overflowing number as it was written.
  std::string text = v.is_string() && v.get_ref<const std::string&>().starts_with(kOverflowMark)
                         ? v.get_ref<const std::string&>().substr(1)
                         : v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  if (text.size() <= kMax) return text;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;  // whole characters
  return text.substr(0, cut) + "…";
}

// An item's target of `side` from its element: a JSON number that is a
// target of the item's market, with its reached flag; anything else is no
// target (noted in `ignored`), and the rest of the item is read as ever.
void read_target(const ordered_json& el, WatchItem& w, TargetSide side, std::vector<std::string>* ignored) {
  const auto it = el.find(target_key(side));
  if (it == el.end()) return;
  const std::optional<double> price =
      it->is_number() ? valid_target(w.market, it->get<double>()) : std::nullopt;
  if (!price) {
    if (ignored)
      ignored->push_back(w.market + " " + w.code + " " + target_key(side) + ": " + noted_value(*it));
    return;
  }
  // Only the program's own mark counts: anything but true leaves the
  // target armed (at worst it tells of the level once more).
  const auto flag = el.find(std::string(target_key(side)) + "_reached");
  target_of(w, side) = PriceTarget{*price, flag != el.end() && *flag == true, 0};
}

// An item's alias from its element: a text that is one, without white
// space at its ends. Anything else is none (noted in `ignored` unless it
// is empty), and the rest of the item is read as ever.
void read_alias(const ordered_json& el, WatchItem& w, std::vector<std::string>* ignored) {
  const auto it = el.find("alias");
  if (it == el.end()) return;
  if (it->is_string()) {
    const std::string_view alias = strip_space(it->get_ref<const std::string&>());
    if (!alias_problem(alias)) {
      w.alias = std::string(alias);
      return;
    }
  }
  if (ignored) ignored->push_back(w.market + " " + w.code + " alias: " + noted_value(*it));
}

// A target in the file: whole won as a whole number, dollars as a decimal.
ordered_json target_value(const std::string& market, double price) {
  if (priced_in_cents(market)) return price;
  return static_cast<long long>(price);
}

AppConfig defaults_saved(const fs::path& path) {
  AppConfig cfg = AppConfig::default_config();
  save_config(cfg, path);
  return cfg;
}

}  // namespace

const char* color_scheme_name(ColorScheme scheme) {
  switch (scheme) {
    case ColorScheme::kUs:
      return "us";
    case ColorScheme::kMono:
      return "mono";
    case ColorScheme::kKr:
      break;
  }
  return "kr";
}

std::optional<ColorScheme> color_scheme_named(std::string_view name) {
  for (const ColorScheme s : {ColorScheme::kKr, ColorScheme::kUs, ColorScheme::kMono})
    if (name == color_scheme_name(s)) return s;
  return std::nullopt;
}

AppConfig AppConfig::default_config() {
  AppConfig cfg;
  cfg.watchlist = {
      WatchItem{"005930", "삼성전자", "KR", true, false},
      WatchItem{"000660", "SK하이닉스", "KR", true, false},
  };
  return cfg;
}

AppConfig parse_config(std::string_view text, std::vector<std::string>* ignored) {
  ordered_json root = parse_config_json(text);
  if (!root.is_object()) throw ConfigError("top level is not an object");

  AppConfig cfg;
  if (auto it = root.find("watchlist"); it != root.end() && truth(*it)) {
    if (!it->is_array()) throw ConfigError("watchlist is not a list");
    for (const auto& el : *it) {
      if (!el.is_object()) throw ConfigError("watchlist element is not an object: " + el.dump());
      WatchItem w;
      auto member = [&](const char* k) { return el.find(k); };
      w.code = member("code") != el.end() ? std::string(strip_space(to_text(*member("code")))) : "";
      w.name = member("name") != el.end() ? std::string(strip_space(to_text(*member("name")))) : "";
      w.market = member("market") != el.end() ? std::string(strip_space(to_text(*member("market")))) : "";
      if (w.market.empty()) w.market = "KR";
      w.enabled = member("enabled") != el.end() ? truth(*member("enabled")) : true;
      w.notify = member("notify") != el.end() ? truth(*member("notify")) : false;
      if (w.code.empty()) continue;
      read_target(el, w, TargetSide::kAbove, ignored);
      read_target(el, w, TargetSide::kBelow, ignored);
      read_alias(el, w, ignored);
      cfg.watchlist.push_back(std::move(w));
    }
  }
  if (auto it = root.find("price_window_pos"); it != root.end()) cfg.price_window_pos = *it;
  if (auto it = root.find("price_alpha_idle"); it != root.end())
    cfg.price_alpha_idle = to_double(*it, "price_alpha_idle");
  if (auto it = root.find("notify_threshold_pct"); it != root.end())
    cfg.notify_threshold_pct = to_double(*it, "notify_threshold_pct");
  if (auto it = root.find("show_extended_hours"); it != root.end()) cfg.show_extended_hours = truth(*it);
  // Settings of the look: a value they cannot mean costs that setting
  // only, never the rest of the file.
  if (auto it = root.find("font_scale"); it != root.end() && it->is_number()) {
    if (const double s = it->get<double>(); std::isfinite(s))
      cfg.font_scale = std::clamp(s, kFontScaleMin, kFontScaleMax);
  }
  if (auto it = root.find("color_scheme"); it != root.end() && it->is_string()) {
    if (const auto s = color_scheme_named(it->get_ref<const std::string&>())) cfg.color_scheme = *s;
  }
  // A switch of its own: true or false only; anything else is off, as the
  // default is (not the loose truth of the older keys, where "false" is on).
  if (auto it = root.find("hide_names"); it != root.end()) {
    cfg.hide_names = it->is_boolean() && it->get<bool>();
    if (!it->is_boolean() && ignored) ignored->push_back("hide_names: " + noted_value(*it));
  }
  // A hand-edited key that is no combination is no key: nothing to set aside.
  if (auto it = root.find("toggle_hotkey"); it != root.end()) {
    const auto combo = it->is_string() ? parse_key_combo(it->get_ref<const std::string&>()) : std::nullopt;
    if (combo) {
      cfg.toggle_hotkey = key_combo_text(*combo);
    } else if (ignored) {
      // ASCII, so that the note can be cut anywhere.
      std::string value = it->dump(-1, ' ', true);
      if (value.size() > 80) value = value.substr(0, 80) + "...";
      ignored->push_back("toggle_hotkey: " + value);
    }
  }
  return cfg;
}

std::string config_text(const AppConfig& cfg) {
  ordered_json root = ordered_json::object();
  ordered_json list = ordered_json::array();
  for (const auto& w : cfg.watchlist) {
    ordered_json item = ordered_json::object();
    item["code"] = w.code;
    item["name"] = w.name;
    item["market"] = w.market;
    item["enabled"] = w.enabled;
    item["notify"] = w.notify;
    // Only when set: a list without targets is written as it always was.
    for (const TargetSide side : {TargetSide::kAbove, TargetSide::kBelow}) {
      const auto& t = target_of(w, side);
      if (!t) continue;
      item[target_key(side)] = target_value(w.market, t->price);
      if (t->reached) item[std::string(target_key(side)) + "_reached"] = true;
    }
    if (!w.alias.empty()) item["alias"] = w.alias;
    list.push_back(std::move(item));
  }
  root["watchlist"] = std::move(list);
  root["price_window_pos"] = cfg.price_window_pos;
  root["price_alpha_idle"] = cfg.price_alpha_idle;
  root["notify_threshold_pct"] = cfg.notify_threshold_pct;
  // Written only when off: a file of the default setting reads as before.
  if (!cfg.show_extended_hours) root["show_extended_hours"] = false;
  // The look, likewise only when not the default.
  if (cfg.font_scale != 1.0 && std::isfinite(cfg.font_scale)) root["font_scale"] = cfg.font_scale;
  if (cfg.color_scheme != ColorScheme::kKr) root["color_scheme"] = color_scheme_name(cfg.color_scheme);
  if (cfg.hide_names) root["hide_names"] = true;
  if (!cfg.toggle_hotkey.empty()) root["toggle_hotkey"] = cfg.toggle_hotkey;
  // Invalid UTF-8 can only come from a program error; replace rather than
  // lose the whole file.
  std::string text = root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  return platform::native_line_ends(std::move(text));
}

void save_config(const AppConfig& cfg, const fs::path& path) {
  const std::string text = config_text(cfg);
  std::lock_guard lock(g_config_save_lock);
  if (const auto error = write_file_atomically(path, text))
    throw ConfigWriteError("cannot write " + path_text(path) + ": " + *error);
}

void save_config(const AppConfig& cfg) { save_config(cfg, data_paths().config_path); }

std::optional<AppConfig> read_config(const fs::path& path, std::vector<std::string>* ignored_targets) {
  const std::optional<std::string> text = read_file_bounded(path, kConfigFileBytes);
  if (!text) return std::nullopt;
  return parse_config(*text, ignored_targets);
}

AppConfig load_config(const fs::path& path, std::optional<LoadFailure>* failure,
                      std::vector<std::string>* ignored_targets) {
  try {
    std::optional<AppConfig> cfg;
    try {
      cfg = read_config(path, ignored_targets);
    } catch (const FileReadError& e) {
      throw ConfigError("cannot read " + path_text(path) + ": " + e.what());
    }
    if (cfg) return std::move(*cfg);
  } catch (const std::exception& e) {
    std::error_code aside;
    const fs::path kept = set_aside(path, aside);
    log::failure(std::string("config load failed: ") + e.what(), e);
    if (aside) {
      throw std::runtime_error(path_text(path) + " cannot be read (" + e.what() +
                               ") nor set aside: " + aside.message());
    }
    if (failure) *failure = LoadFailure{e.what(), kept};
  }
  // No file, or one set aside.
  return defaults_saved(path);
}

AppConfig load_config() { return load_config(data_paths().config_path); }

}  // namespace quotray
