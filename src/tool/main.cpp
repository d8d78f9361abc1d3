#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/build_info.h"
#include "tool/tool.h"

namespace quotray::tool {
namespace {

const Subcommand kSubcommands[] = {
    {"config", "", "load config.json by the program's rules, save it normalised, list its price targets",
     cmd_config},
    {"kr-quote", "CODE [--at HH:MM:SS|TIME] [--source page|api|auto]",
     "one Korean quote as the program reads it (or none); its venue on stderr", cmd_kr_quote},
    {"us-quote", "CODE [--at TIME]",
     "one US quote as the program reads it at TIME (or none); its session on stderr", cmd_us_quote},
    {"market-open", "MARKET TIME", "true or false: is MARKET in session at TIME (ISO 8601)", cmd_market_open},
    {"session", "MARKET [--at TIME]",
     "MARKET's state (pre, regular, post, closed, holiday), when it ends, and a holiday's name", cmd_session},
    {"search-kr", "TEXT [LIMIT]", "Korean tickers whose name contains TEXT: NAME<TAB>CODE", cmd_search_kr},
    {"kr-name", "CODE", "the name of a Korean code in the ticker list", cmd_kr_name},
    {"day", "MARKET CODE [--at TIME]",
     "a watch-list item's stored prices of the day its hover shows (the last trading session's, dated on "
     "stderr, before today's began): HH:MM:SS PRICE in its market's time",
     cmd_day},
};

void print_help(std::FILE* out) {
  std::fprintf(out,
               "usage: quotray-tool SUBCOMMAND [ARGS...]\n       quotray-tool --version\n\nsubcommands:\n");
  for (const auto& sc : kSubcommands) {
    std::fprintf(out, "  %-10s %-28s %s\n", sc.name, sc.usage, sc.help);
  }
}

}  // namespace

int usage_error(const Subcommand& sc) {
  std::fprintf(stderr, "usage: quotray-tool %s %s\n", sc.name, sc.usage);
  return 2;
}

}  // namespace quotray::tool

int main(int argc, char** argv) {
  using namespace quotray::tool;
  if (argc < 2) {
    print_help(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    print_help(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("quotray-tool %.*s\n", static_cast<int>(quotray::VERSION.size()), quotray::VERSION.data());
    return 0;
  }
  for (const auto& sc : kSubcommands) {
    if (std::strcmp(argv[1], sc.name) != 0) continue;
    Args args(argv + 2, argv + argc);
    for (const auto& a : args) {
      if (a == "--help" || a == "-h") {
        std::printf("usage: quotray-tool %s %s\n%s\n", sc.name, sc.usage, sc.help);
        return 0;
      }
    }
    return sc.run(args);
  }
  std::fprintf(stderr, "quotray-tool: unknown subcommand '%s'\n", argv[1]);
  print_help(stderr);
  return 2;
}
