#pragma once
// The configuration record and its file, config.json in the data folder.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quotray {

using ordered_json = nlohmann::ordered_json;

// A price the user wants to hear of once: a fresh quote at or above it
// (or at or below it) raises one notification and marks it reached.
struct PriceTarget {
  double price = 0;  // whole won, or dollars to the cent for "US"
  bool reached = false;
  // Which setting of the target this is, in memory only: 0 for one read
  // from the file, a new number each time the user sets one, so a quote
  // fetched before the setting never judges it.
  std::uint64_t serial = 0;
  bool operator==(const PriceTarget&) const = default;
};

struct WatchItem {
  std::string code;
  std::string name;
  std::string market = "KR";
  bool enabled = true;
  bool notify = false;
  // Written to the file only when set.
  std::optional<PriceTarget> target_above{};
  std::optional<PriceTarget> target_below{};
  // The user's own name for the item, shown instead of its name; empty:
  // none. Written to the file only when set.
  std::string alias{};

  bool operator==(const WatchItem&) const = default;
};

// The colours of the floating window's figures ("상승/하락 색"): red up and
// blue down, green up and red down, or one grey for both.
enum class ColorScheme { kKr, kUs, kMono };
// The scheme's name in the file: "kr", "us" or "mono".
const char* color_scheme_name(ColorScheme scheme);
// The scheme named exactly so; none for any other text.
std::optional<ColorScheme> color_scheme_named(std::string_view name);

// The floating window's text size as a factor of the default font ("글자
// 크기"); a file's value outside these bounds is brought to the nearer one.
inline constexpr double kFontScaleMin = 0.75;
inline constexpr double kFontScaleMax = 2.0;

struct AppConfig {
  std::vector<WatchItem> watchlist;
  // Held exactly as read or as set by the floating window; null when absent.
  ordered_json price_window_pos;
  double price_alpha_idle = 0.65;
  double notify_threshold_pct = 1.5;
  // US prices of the pre-market and after-hours sessions shown ("시간외 시세
  // 표시"); the file holds "show_extended_hours": false only when off.
  bool show_extended_hours = true;
  // Written only when not the default: "font_scale" (a number) and
  // "color_scheme" (its name). A value the file cannot mean (another kind,
  // an unknown name, an overflowing number) reads as the default.
  double font_scale = 1.0;
  ColorScheme color_scheme = ColorScheme::kKr;
  // "종목명 숨기기": the floating window, the tray and the notifications
  // name an item by its alias, else its code; "hide_names": true only when on.
  bool hide_names = false;
  // The global key that shows or hides the floating window ("창 보이기/감추기
  // 단축키"), as key_combo_text writes it; empty for none. Written only when
  // set; a value that names no accepted combination reads as none.
  std::string toggle_hotkey;

  static AppConfig default_config();  // `default` is a keyword in C++
};

// The file's exact text for `cfg` (two-space layout, member order, UTF-8,
// the platform's line ends, no final line end).
std::string config_text(const AppConfig& cfg);

// A config.json larger than this is not read but set aside as unreadable:
// a list of 30 items takes about 6 KB.
inline constexpr std::uintmax_t kConfigFileBytes = std::uintmax_t{1} << 20;

// What loading did with a file it could not read.
struct LoadFailure {
  std::string reason;             // the failure, as logged
  std::filesystem::path kept_as;  // where the content was set aside
};

// The configuration in `path` as it stands, touching nothing: none when
// there is no file. Throws FileReadError when it cannot be read (what is
// no regular file, or larger than kConfigFileBytes, included) and as
// parse_config does. `ignored_targets` as in parse_config.
std::optional<AppConfig> read_config(const std::filesystem::path& path,
                                     std::vector<std::string>* ignored_targets = nullptr);

// Reads `path` by the loading rules. A missing file gives the defaults,
// written; an unreadable one (what is no regular file, or larger than
// kConfigFileBytes, included) is set aside as config.json.bad-YYYYMMDD-HHMMSS,
// logged as "config load failed: %s" and replaced by the defaults (and
// `failure`, when given, says so). A failure to write throws, and so does
// a file that cannot be set aside: the defaults never replace it unkept.
// `ignored_targets` as in parse_config.
AppConfig load_config(const std::filesystem::path& path, std::optional<LoadFailure>* failure = nullptr,
                      std::vector<std::string>* ignored_targets = nullptr);
AppConfig load_config();  // CONFIG_PATH

// config.json could not be written; what() names the file and the reason.
class ConfigWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rewrites `path` whole and atomically (temporary file, flushed, renamed
// over the old one) under the process's one save lock. Throws
// ConfigWriteError when it cannot be written.
void save_config(const AppConfig& cfg, const std::filesystem::path& path);
void save_config(const AppConfig& cfg);  // CONFIG_PATH

// Parses the text of a configuration file; throws on any content problem.
// A price target that is not one (wrong kind, not finite, zero or below,
// too large, finer than its market's unit) reads as no target and is noted
// in `ignored`, when given, as "MARKET CODE KEY: VALUE". So is an alias
// that is no text or no alias (too long, control characters): none; and a
// "hide_names" other than true or false, noted as "hide_names: VALUE",
// reads as off. A value noted is cut to its first 60 bytes.
// A toggle_hotkey that names no combination reads as none, noted as
// "toggle_hotkey: VALUE".
AppConfig parse_config(std::string_view text, std::vector<std::string>* ignored = nullptr);

}  // namespace quotray
