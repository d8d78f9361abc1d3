// kr-quote and us-quote: one get_quote of a source, as the program would
// make it, so a user can see what the program reads for a code right now.

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "base/clock.h"
#include "base/environment.h"
#include "core/app_core.h"
#include "core/calendar.h"
#include "core/config.h"
#include "providers/kr.h"
#include "providers/us.h"
#include "tool/tool.h"

namespace quotray::tool {
namespace {

const Subcommand kKrSelf{"kr-quote", "CODE [--at HH:MM:SS|TIME] [--source page|api|auto]", "", nullptr};
const Subcommand kUsSelf{"us-quote", "CODE [--at TIME]", "", nullptr};

// "HH:MM:SS" as that time of today in Korea, or an ISO 8601 date and time
// (parse_at_instant: without a zone Seoul's wall clock), as Seoul's wall
// time: the venue rule reads the day as well as the time.
std::optional<WallTime> parse_at(const std::string& text) {
  int h = 0, m = 0, s = 0;
  char tail = 0;
  if (text.size() != 8 || std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) != 3) {
    const auto instant = parse_at_instant(text, "KR");
    if (!instant) return std::nullopt;
    return wall_time_in(seoul_zone(), *instant);
  }
  if (text[2] != ':' || text[5] != ':' || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const auto today = floor<days>(korea_wall_now());
  return WallTime{today + hours(h) + minutes(m) + seconds(s)};
}

// Says on standard error why no quote came when the server asked us to
// slow down (or its rest turned the request away): which address, for how
// long, and on whose word. Nothing for any other outcome.
void tell_rest(const FetchReport& report, const std::optional<RestState>& rest) {
  if (!is_rest_failure(report.failure) || !rest) return;
  const char* name = report.route == QuoteRoute::kKrPage  ? "the Korean quote page"
                     : report.route == QuoteRoute::kKrApi ? "the Korean JSON answer"
                                                          : "the US chart API";
  using namespace std::chrono;
  const long long left = std::max<long long>(0, ceil<seconds>(rest->until - MonotonicClock::now()).count());
  std::fprintf(stderr,
               "quotray-tool: too many requests: %s answered HTTP %ld; not asked again for %lld s (%s)\n",
               name, rest->http_status, left,
               rest->cause == RestCause::kRetryAfter ? "as its Retry-After asks" : "our own back-off");
}

}  // namespace

int cmd_kr_quote(const Args& args) {
  std::optional<std::string> code;
  std::optional<WallTime> now;
  std::optional<KrSource> source;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at") {
      if (i + 1 >= args.size()) return usage_error(kKrSelf);
      now = parse_at(args[++i]);
      if (!now) return usage_error(kKrSelf);
    } else if (args[i] == "--source") {
      if (i + 1 >= args.size()) return usage_error(kKrSelf);
      try {
        source = parse_kr_source(args[++i]);
      } catch (const std::invalid_argument&) {
        return usage_error(kKrSelf);
      }
    } else if (!code && !args[i].starts_with("--")) {
      code = args[i];
    } else {
      return usage_error(kKrSelf);
    }
  }
  if (!code) return usage_error(kKrSelf);
  if (!prepare_environment()) return 1;
  QuoteProviderKR provider;
  provider.set_trading_days(kr_trading_days());
  FetchReport report;
  const auto q =
      source ? provider.get_quote(*code, now, *source, &report) : provider.get_quote(*code, now, &report);
  if (q) {
    std::printf("%" PRId64 " %" PRId64 " %" PRId64 "\n", q->price, q->prev_close, q->volume);
    // Beside the triple, never in it: scripts read standard output as before.
    std::fprintf(stderr, "venue %s\n", q->venue == Venue::kNxt ? "NXT" : "KRX");
  } else {
    std::printf("none\n");
    tell_rest(report, provider.rest(report.route));
  }
  return 0;
}

namespace {

// The setting "시간외 시세 표시" as the data folder's configuration holds
// it, read without touching the file; on when it cannot be read.
bool extended_hours_shown() {
  try {
    const auto cfg = read_config(data_paths().config_path);
    return !cfg || cfg->show_extended_hours;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

int cmd_us_quote(const Args& args) {
  std::optional<std::string> code;
  std::optional<Instant> at;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at") {
      if (at || i + 1 >= args.size()) return usage_error(kUsSelf);
      at = parse_at_instant(args[++i], "US");
      if (!at) {
        std::fprintf(stderr, "quotray-tool: not an ISO 8601 date and time: %s\n", args[i].c_str());
        return usage_error(kUsSelf);
      }
    } else if (!code && !args[i].starts_with("--")) {
      code = args[i];
    } else {
      return usage_error(kUsSelf);
    }
  }
  if (!code) return usage_error(kUsSelf);
  if (!prepare_environment()) return 1;
  const Instant t = at.value_or(instant_now());
  const bool extended = extended_hours_shown();
  // The request the program would make at `t`: the extended session's bars
  // up to `t` in the pre-market and after-hours (while the setting is on).
  QuoteProviderUS provider(load_endpoints(), {}, [t, extended] { return us_moment_at(t, extended); });
  FetchReport report;
  const auto q = provider.get_quote(*code, std::nullopt, &report);
  if (q) {
    // Second figure: the base the change is measured from (in the
    // pre-market and after-hours, the last regular close).
    std::printf("%.2f %.2f %" PRId64 "\n", q->price, q->prev_close, q->volume);
  } else {
    std::printf("none\n");
    tell_rest(report, provider.rest());
  }
  // The calendar's state at `t`, whatever the price is from: in the
  // pre-market or after-hours without a trade yet the triple printed is the
  // regular quote (the last regular close against the close before it).
  std::fprintf(stderr, "session %s\n",
               std::string(session_word(market_calendar()->session_at("US", t).state)).c_str());
  return 0;
}

}  // namespace quotray::tool
