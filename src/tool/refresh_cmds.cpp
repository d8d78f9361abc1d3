// market-open, search-kr, kr-name: the market rules and the Korean ticker
// directory as the program sees them.
#include <charconv>
#include <cstdio>
#include <exception>

#include <QDateTime>
#include <QTimeZone>

#include "core/calendar.h"
#include "core/market.h"
#include "tickers/loader.h"
#include "tool/tool.h"

namespace quotray::tool {

int cmd_market_open(const Args& args) {
  static const Subcommand self{"market-open", "MARKET TIME", "", nullptr};
  if (args.size() != 2) return usage_error(self);
  const auto t = parse_market_time(args[1]);
  if (!t) {
    std::fprintf(stderr, "quotray-tool: not an ISO 8601 date and time: %s\n", args[1].c_str());
    return usage_error(self);
  }
  std::printf("%s\n", is_market_open(args[0], *t) ? "true" : "false");
  return 0;
}

std::optional<Instant> parse_at_instant(const std::string& text, std::string_view zone_market) {
  const auto t = parse_market_time(text);
  if (!t) return std::nullopt;
  if (const auto* instant = std::get_if<Instant>(&*t)) return *instant;
  const QTimeZone& zone = zone_market == "KR" ? seoul_zone() : eastern_zone();
  return instant_of(zone, std::get<WallTime>(*t));
}

int cmd_session(const Args& args) {
  static const Subcommand self{"session", "KR|US [--at TIME]", "", nullptr};
  if (args.empty() || (args[0] != "KR" && args[0] != "US")) return usage_error(self);
  Instant at = instant_now();
  if (args.size() == 3 && args[1] == "--at") {
    const auto t = parse_at_instant(args[2], args[0]);
    if (!t) {
      std::fprintf(stderr, "quotray-tool: not an ISO 8601 date and time: %s\n", args[2].c_str());
      return usage_error(self);
    }
    at = *t;
  } else if (args.size() != 1) {
    return usage_error(self);
  }
  if (!prepare_environment()) return 1;
  const SessionNow s = market_calendar()->session_at(args[0], at);
  const QTimeZone& zone = args[0] == "KR" ? seoul_zone() : eastern_zone();
  const QDateTime end = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(s.end.time_since_epoch()).count(), zone);
  std::string line(session_word(s.state));
  line += " " + end.toString(Qt::ISODate).toStdString();
  if (!s.holiday.empty()) line += " " + s.holiday;
  std::printf("%s\n", line.c_str());
  return 0;
}

int cmd_search_kr(const Args& args) {
  static const Subcommand self{"search-kr", "TEXT [LIMIT]", "", nullptr};
  if (args.empty() || args.size() > 2) return usage_error(self);
  int limit = tickers::kDefaultLimit;
  if (args.size() == 2) {
    const std::string& s = args[1];
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), limit);
    if (ec != std::errc() || end != s.data() + s.size() || limit < 0) return usage_error(self);
  }
  try {
    for (const auto& [name, code] : tickers::search_kr(args[0], limit))
      std::printf("%s\t%s\n", name.c_str(), code.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return 1;
  }
  return 0;
}

int cmd_kr_name(const Args& args) {
  static const Subcommand self{"kr-name", "CODE", "", nullptr};
  if (args.size() != 1) return usage_error(self);
  try {
    std::printf("%s\n", tickers::get_kr_name(args[0]).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quotray-tool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace quotray::tool
