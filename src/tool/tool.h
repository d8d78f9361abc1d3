#pragma once
// quotray-tool: the command-line companion. Each subcommand gets its
// arguments after the subcommand word and returns the exit status.

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace quotray::tool {

using Args = std::vector<std::string>;

struct Subcommand {
  const char* name;
  const char* usage;  // arguments, for the usage line
  const char* help;   // one line
  int (*run)(const Args& args);
};

// Prints "usage: quotray-tool NAME USAGE" on standard error; returns 2.
int usage_error(const Subcommand& sc);

// An --at TIME: ISO 8601 date and time, with a zone or offset an instant,
// without one a wall-clock time in `zone_market`'s zone ("KR", "US").
std::optional<Instant> parse_at_instant(const std::string& text, std::string_view zone_market);

// Prepares the data folder, the log and the market calendar as the
// program's start does;
// returns false (after saying why on standard error) when that fails.
bool prepare_environment();

int cmd_config(const Args& args);
int cmd_kr_quote(const Args& args);
int cmd_us_quote(const Args& args);
int cmd_market_open(const Args& args);
int cmd_session(const Args& args);
int cmd_search_kr(const Args& args);
int cmd_kr_name(const Args& args);
int cmd_day(const Args& args);

}  // namespace quotray::tool
