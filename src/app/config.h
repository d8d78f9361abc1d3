#pragma once
// The configuration record and its file, config.json in the data folder.

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quotray {

using ordered_json = nlohmann::ordered_json;

struct WatchItem {
  std::string code;
  std::string name;
  std::string market = "KR";
  bool enabled = true;
  bool notify = false;

  bool operator==(const WatchItem&) const = default;
};

struct AppConfig {
  std::vector<WatchItem> watchlist;
  // Held exactly as read or as set by the floating window; null when absent.
  ordered_json price_window_pos;
  double price_alpha_idle = 0.65;
  double notify_threshold_pct = 1.5;

  static AppConfig default_config();  // `default` is a keyword in C++
};

// The file's exact text for `cfg` (two-space layout, member order, UTF-8,
// the platform's line ends, no final line end).
std::string config_text(const AppConfig& cfg);

// Reads `path` by the loading rules. A missing file gives the defaults,
// written; an unreadable one is set aside as config.json.bad-YYYYMMDD-HHMMSS,
// logged as "config load failed: %s" and replaced by the defaults. Only a
// failure to write throws.
AppConfig load_config(const std::filesystem::path& path);
AppConfig load_config();  // CONFIG_PATH

// Rewrites `path` whole and atomically (temporary file, flushed, renamed
// over the old one) under the process's one save lock. Throws
// std::runtime_error naming the file when it cannot be written.
void save_config(const AppConfig& cfg, const std::filesystem::path& path);
void save_config(const AppConfig& cfg);  // CONFIG_PATH

// Parses the text of a configuration file; throws on any content problem.
AppConfig parse_config(std::string_view text);

}  // namespace quotray
